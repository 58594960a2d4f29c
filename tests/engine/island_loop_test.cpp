// The island loop with the band's real kernel on the CPU device: every hand-out yields one
// result, the hand-out limit, kill and abort, restarts, several islands and GPUs, small
// models against brute force, and the prepared-matrix cache across solves.
#include <cpudev_stats.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/band/band_solve.h"
#include "engine/band/session.h"
#include "engine/params/params.h"
#include "engine/records/ring_numbers.h"
#include "engine/solve/main_program.h"
#include "solve_state_fixture.h"
#include "tests/e2e/e2e_models.h"

namespace BAND_NS {
namespace {

// One solve run like qubo_solver, but the per-solve state is kept for inspection until the
// next run or the end of the test.
class LoopTest : public ::testing::Test {
 protected:
  // Ends whichever solve the last run left open.
  void TearDown() override { finish(); }

  // before_main runs between the solve's set-up and its main program (a test hook's place).
  void run(const vexa::Model& model, const vexa::Param& param,
           const std::function<void()>& before_main = [] {}) {
    // Ends the previous run's solve first, so a run's state stays readable until the next run.
    finish();
    out = std::make_unique<vexa::Sol::Impl>(model.impl->n);
    key = begin_solve(*out, *model.impl, *param.impl, nullptr);
    before_main();
    // Runs the island loop to its end. Afterwards gv still holds that solve's state.
    main_program();
  }
  void finish() {
    // Does nothing when no solve state is present.
    if (gv != nullptr) end_solve(key);
  }
  int64_t totalSent() const {
    int64_t sum = 0;
    for (auto& is : gv->allisland->islands) sum += is->ring.sent;
    return sum;
  }
  // Every island received a result for each hand-out, and the global result count matches all
  // hand-outs.
  void expectEveryHandOutAnswered() const {
    for (auto& is : gv->allisland->islands) {
      SCOPED_TRACE("island " + std::to_string(is->id));
      EXPECT_EQ(is->ring.received, is->ring.sent);
    }
    EXPECT_EQ(gv->trans_count->results, totalSent());
  }
  // Recomputes the energy of the returned bits from the model and checks it against the reported
  // energy.
  void expectEnergyOfBits(const vexa::Model& model) const {
    vexa::Sol sol(model.impl->n);
    for (int w = 0; w < out->words; ++w) sol.impl->bits[w] = out->bits[w];
    EXPECT_EQ(e2e::energy_of(model, sol, model.impl->n), std::stoll(out->attrs.at("energy")));
  }

  // Returned by begin_solve and given back to end_solve.
  ModelKey key;
  std::unique_ptr<vexa::Sol::Impl> out;
};

struct GeometryCase {
  const char* what;
  int gpus;  // simulated devices
  const char* islands_per_gpu;
  const char* blocks_per_island;
  int64_t trial_limit;
};

// In the last case, 2 islands × 4 blocks would hand out 8 at once, so the limit of 5 must cut the
// first round.
constexpr GeometryCase kGeometryCases[] = {
    {"one island of one block", 1, "1", "1", 40},
    {"three islands of two blocks", 1, "3", "2", 300},
    {"the computed geometry", 1, "0", "0", 400},
    {"two GPUs of two islands", 2, "2", "2", 300},
    {"a limit below the first hand-outs", 1, "2", "4", 5},
};

// Sets the CPU device's simulated GPU count through its environment variable and reloads its
// configuration. The destructor undoes both.
class SimulatedGpus {
 public:
  explicit SimulatedGpus(int count) {
    setenv("VEXA_CPUDEV_GPUS", std::to_string(count).c_str(), 1);
    cpudev::reload_config();
  }
  ~SimulatedGpus() {
    unsetenv("VEXA_CPUDEV_GPUS");
    cpudev::reload_config();
    cudaSetDevice(0);  // the islands left the last simulated GPU current
  }
};

TEST_F(LoopTest, EveryHandOutYieldsOneResultAndTheLimitHolds) {
  const vexa::Model model = e2e::random_model(200, 16, e2e::Signs::Mixed, 1000, 41, 0.1);
  for (const GeometryCase& c : kGeometryCases) {
    SCOPED_TRACE(c.what);
    SimulatedGpus gpus(c.gpus);
    vexa::Param param;
    param.set("islands_per_gpu", c.islands_per_gpu);
    param.set("blocks_per_island", c.blocks_per_island);
    param.set("trial_limit", std::to_string(c.trial_limit));
    run(model, param);
    EXPECT_EQ(gv->gpus, c.gpus);
    // Exactly trial_limit hand-outs in total, whatever the geometry.
    EXPECT_EQ(totalSent(), c.trial_limit);
    expectEveryHandOutAnswered();
    expectEnergyOfBits(model);
    // The solve is ended before the prepared matrix is released, and both happen before gpus
    // leaves scope at the end of the iteration.
    finish();
    qubo_releaser();  // while the device copies' GPUs exist
  }
}

// At init the handler makes each listed request. It asks for a kill on the kill_at_new-th new
// event, and a value of 0 never matches because news is at least 1 there.
struct Requests : vexa::Callback {
  std::vector<std::string> at_init;
  int news = 0;
  int kill_at_new = 0;
  void callback(const std::string& event) override {
    if (event == "init") {
      for (const auto& op : at_init) set(op);
    } else if (event == "new" && ++news == kill_at_new) {
      set("kill");
    }
  }
};

TEST_F(LoopTest, AbortBeforeTheLoopDrainsTheFirstHandOuts) {
  const vexa::Model model = e2e::random_model(100, 16, e2e::Signs::Mixed, 1000, 42, 0.1);
  Requests handler;
  handler.at_init = {"abort"};
  vexa::Param param;
  param.set("islands_per_gpu", "2");
  param.set("blocks_per_island", "3");
  param.set(handler);
  run(model, param);
  // An abort before the loop leaves only the first hand-outs: 3 blocks per island, 6 on each of
  // the 2 islands, 12 in all.
  for (auto& is : gv->allisland->islands) EXPECT_EQ(is->ring.sent, 6);
  EXPECT_EQ(gv->trans_count->requested, 12) << "nothing generated after the first hand-outs";
  expectEveryHandOutAnswered();
  expectEnergyOfBits(model);
}

TEST_F(LoopTest, KillEndsEveryIslandWithoutFurtherHandOuts) {
  const vexa::Model model = e2e::random_model(100, 16, e2e::Signs::Mixed, 1000, 43, 0.1);
  {
    Requests handler;
    handler.at_init = {"kill"};
    vexa::Param param;
    param.set(handler);
    run(model, param);
    EXPECT_EQ(gv->trans_count->results, 0) << "the kernel starts killed";
    // Nothing was found, so the energy is the largest int64 value.
    EXPECT_EQ(out->attrs.at("energy"), "9223372036854775807");
  }
  {
    Requests handler;
    handler.at_init = {"new"};
    handler.kill_at_new = 1;  // the first result accounted is always a new best
    vexa::Param param;
    param.set("islands_per_gpu", "3");
    param.set("trial_limit", "100000");  // ends the test should the kill be lost
    param.set(handler);
    run(model, param);
    EXPECT_TRUE(gv->killed);
    // Only received ≤ sent is required here, unlike the other tests, since a kill may leave
    // hand-outs unanswered.
    for (auto& is : gv->allisland->islands) EXPECT_LE(is->ring.received, is->ring.sent);
    expectEnergyOfBits(model);
  }
}

// Gives a solution at "init" and at every alarm, re-arming the alarm at once, so islands
// inject hand-outs as often as the protocol lets them.
struct GivesSolutions : vexa::Callback {
  explicit GivesSolutions(int n) : solution(n) {
    // Sets every third variable: 0, 3, 6, and so on.
    for (int k = 0; k < n; k += 3) solution.set(k, true);
  }
  void callback(const std::string& event) override {
    if (event == "init" || event == "alarm") {
      ++given;
      set(solution);
      set("alarm", "0");
    }
  }
  vexa::Sol solution;
  int given = 0;
};

TEST_F(LoopTest, InjectedSolutionsKeepEveryHandOutAnswered) {
  const vexa::Model model = e2e::random_model(100, 16, e2e::Signs::Mixed, 1000, 46, 0.1);
  for (const char* blocks : {"1", "3"}) {
    SCOPED_TRACE(std::string("blocks_per_island ") + blocks);
    GivesSolutions handler(100);
    vexa::Param param;
    param.set("islands_per_gpu", "2");
    param.set("blocks_per_island", blocks);
    param.set("trial_limit", "600");
    param.set(handler);
    run(model, param);
    // Requires that well over fifty solutions were given, so injection really happened during the
    // loop.
    EXPECT_GT(handler.given, 50);
    EXPECT_EQ(totalSent(), 600);
    for (auto& is : gv->allisland->islands)
      EXPECT_LE(is->injected, gv->blocks_per_island) << "the ring keeps room for the stops";
    expectEveryHandOutAnswered();
    expectEnergyOfBits(model);
  }
}

TEST_F(LoopTest, RingCountsWrapWithoutLosingAHandOut) {
  const vexa::Model model = e2e::random_model(100, 16, e2e::Signs::Mixed, 1000, 47, 0.1);
  // Four slots per block, three blocks, as the geometry test's ring_slots gives.
  const int32_t period = ring_period(4 * 3);  // rings of three blocks per island
  GivesSolutions handler(100);
  vexa::Param param;
  param.set("islands_per_gpu", "2");
  param.set("blocks_per_island", "3");
  param.set("trial_limit", "600");
  param.set(handler);
  // Each island's count starts 9 short of the period, so it wraps to 0 within its first hand-outs.
  const int32_t start = period - 9;  // the counts pass the period's end within the first hand-outs
  // The hook sets the starting count after set-up and before the loop begins.
  run(model, param, [&] { gv->ring_count_start = start; });
  EXPECT_GT(handler.given, 20);
  EXPECT_EQ(gv->trans_count->results, 600);
  int64_t handed_out = 0;
  for (auto& is : gv->allisland->islands) {
    EXPECT_EQ(is->ring.received, is->ring.sent);
    EXPECT_LT(is->ring.sent, start) << "the count wrapped";
    // Hand-outs of an island are the period − start counted before the wrap plus the count after
    // it.
    handed_out += is->ring.sent + (period - start);
  }
  EXPECT_EQ(handed_out, 600);
  expectEnergyOfBits(model);
}

TEST_F(LoopTest, RestartsRaiseTheGenerationAndKeepTheAccounting) {
  const vexa::Model model = e2e::random_model(300, 16, e2e::Signs::Mixed, 1000, 44, 0.05);
  vexa::Param param;
  param.set("islands_per_gpu", "2");
  param.set("restart_t0", "0.05");
  param.set("restart_b", "1");
  param.set("time_limit", "1");
  run(model, param);
  // A short restart time and a one-second limit must drive every island through at least 5
  // generations.
  for (auto& is : gv->allisland->islands) EXPECT_GE(is->generation, 5);
  expectEveryHandOutAnswered();
  expectEnergyOfBits(model);
}

TEST_F(LoopTest, TargetEnergyStopsTheLoop) {
  const vexa::Model model = e2e::random_model(20, 16, e2e::Signs::Mixed, 1000, 45);
  // Brute force over all 2^20 assignments gives the exact minimum to use as the target.
  const int64_t minimum = e2e::brute_force_minimum(model, 20);
  vexa::Param param;
  param.set("target_energy", std::to_string(minimum));
  param.set("time_limit", "60");
  run(model, param);
  // The time limit would set status to 1, so status 0 shows the target ended the loop.
  EXPECT_EQ(gv->status, 0) << "stopped by the target, not the time limit";
  EXPECT_EQ(std::stoll(out->attrs.at("energy")), minimum);
  expectEveryHandOutAnswered();
}

TEST(BandSolve, SmallModelsInALargeBandReachTheBruteForceMinimum) {
  for (uint64_t seed : {51, 52, 53}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Seeds 51, 52 and 53 give 16, 17 and 18 variables.
    const int n = 14 + static_cast<int>(seed % 7);
    const vexa::Model model = e2e::random_model(n, 16, e2e::Signs::Mixed, 1000, seed);
    vexa::Param param;
    param.set("trial_limit", "2000");
    vexa::Sol sol(n);
    qubo_solver(*sol.impl, *model.impl, *param.impl, nullptr);
    EXPECT_EQ(e2e::energy_attr(sol), e2e::brute_force_minimum(model, n));
    EXPECT_EQ(e2e::energy_of(model, sol, n), e2e::energy_attr(sol));
  }
}

TEST(BandSolve, ASecondSolveOfTheSameModelUploadsNoMatrix) {
  const vexa::Model model = e2e::random_model(300, 16, e2e::Signs::Mixed, 1000, 61, 0.05);
  vexa::Param param;
  param.set("trial_limit", "50");
  vexa::Sol sol(300);
  cpudev::reset_stats();
  qubo_solver(*sol.impl, *model.impl, *param.impl, nullptr);
  const cpudev::Stats first = cpudev::stats();
  // The first solve uploads at least one whole weight matrix.
  EXPECT_GE(first.h2d_bytes, sizeof(WMAT));
  cpudev::reset_stats();
  qubo_solver(*sol.impl, *model.impl, *param.impl, nullptr);
  const cpudev::Stats second = cpudev::stats();
  // The second solve reuses the prepared matrix: less than one matrix is copied and one allocation
  // fewer is made.
  EXPECT_LT(second.h2d_bytes, sizeof(WMAT));
  EXPECT_EQ(second.mallocs, first.mallocs - 1) << "every device allocation but the matrix";
  // Frees the prepared matrix kept across solves.
  qubo_releaser();
}

}  // namespace
}  // namespace BAND_NS
