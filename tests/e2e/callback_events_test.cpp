// The callback protocol through the public API on the CPU device: which events the handler
// sees, when the alarm falls due, and what kill, abort, restart and factor requests do. On the
// slow device the model is one of the band of 64 and the grid has few blocks, so that results
// come within the second of a solve (e2e_models.h).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e_models.h"
#include "frontend/vexa_records.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
  std::string event;
  int64_t energy;       // of the solution shown to the handler
  double seconds;       // since the "init" call
};

class Recorder : public vexa::Callback {
 public:
  void callback(const std::string& event) override {
    const auto now = Clock::now();
    if (event == "init") init_time = now;
    const double s = std::chrono::duration<double>(now - init_time).count();
    seen.push_back({event, std::stoll(get().get("energy")), s});
    if (on) on(*this, event);
  }
  size_t count(const std::string& event) const {
    size_t k = 0;
    for (const Seen& s : seen) k += s.event == event;
    return k;
  }
  std::vector<Seen> seen;
  Clock::time_point init_time = Clock::now();
  std::function<void(Recorder&, const std::string&)> on;
};

constexpr uint64_t kSeed = 4242;
constexpr int kN = e2e::model_size(200, 60);

vexa::Model test_model() {
  return e2e::random_model(kN, 16, e2e::Signs::Mixed, 1000, kSeed, 0.1);
}

vexa::Sol solve(Recorder& recorder, const std::string& time_limit = "1") {
  vexa::Solver solver(false);
  vexa::Param param;
  param.set("time_limit", time_limit);
  param.set(recorder);
  e2e::few_blocks(param);
  return solver(test_model(), param);
}

TEST(CallbackEvents, InitOnceAndNewOnlyForLowerBestsWhenWanted) {
  SCOPED_TRACE("model seed " + std::to_string(kSeed));
  Recorder quiet;
  solve(quiet);
  ASSERT_EQ(quiet.seen.size(), 1u);
  EXPECT_EQ(quiet.seen[0].event, "init");

  Recorder wanting;
  wanting.set("new");
  const vexa::Sol sol = solve(wanting);
  ASSERT_GE(wanting.seen.size(), 2u);
  EXPECT_EQ(wanting.seen[0].event, "init");
  EXPECT_EQ(wanting.count("init"), 1u);
  EXPECT_EQ(wanting.count("new"), wanting.seen.size() - 1);
  for (size_t k = 2; k < wanting.seen.size(); ++k) {
    EXPECT_LT(wanting.seen[k].energy, wanting.seen[k - 1].energy) << "event " << k;
  }
  EXPECT_EQ(wanting.seen.back().energy, e2e::energy_attr(sol));
}

TEST(CallbackEvents, AlarmFiresOnceItsDelayAfterTheInitCall) {
  Recorder recorder;
  recorder.on = [](Recorder& r, const std::string& event) {
    if (event == "init") r.set("alarm", "0.3");
  };
  const vexa::Sol sol = solve(recorder, "2");
  ASSERT_EQ(recorder.count("alarm"), 1u);
  EXPECT_GE(recorder.seen.back().seconds, 0.3);
  EXPECT_LT(recorder.seen.back().seconds, 1.9);
  EXPECT_LE(e2e::energy_attr(sol), recorder.seen.back().energy);
}

TEST(CallbackEvents, FactorRequestsShowInTheSearchCycles) {
  Recorder recorder;
  recorder.set("batch_factor", "2");
  recorder.set("annealing_factor", "0.5");
  const vexa::Sol sol = solve(recorder);
  const int band = std::stoi(sol.get("solver_size"));
  const int batch = std::max(100, 2 * band);
  const int annealing = std::max(20, band / 2);
  EXPECT_EQ(sol.get("search_cycles"), std::to_string(batch) + " " + std::to_string(annealing));
}

TEST(CallbackEvents, KillBeatsAbortAndTheAbortStopsTheNextSolve) {
  Recorder recorder;
  recorder.set("kill");
  recorder.set("abort");
  auto start = Clock::now();
  const vexa::Sol killed = solve(recorder, "20");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10);
  EXPECT_EQ(killed.get("energy"), "9223372036854775807") << "killed before any result";
  EXPECT_EQ(killed.get("tts"), "");

  start = Clock::now();
  const vexa::Sol aborted = solve(recorder, "20");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10);
  EXPECT_EQ(e2e::energy_of(test_model(), aborted, kN), e2e::energy_attr(aborted));
  EXPECT_EQ(recorder.count("init"), 2u);
}

TEST(CallbackEvents, GivenSolutionInInitIsTakenAndEnablesHints) {
  // The all-ones vector, given in "init" with every island restarted when it is taken.
  Recorder recorder;
  recorder.set("new");
  recorder.on = [](Recorder& r, const std::string& event) {
    if (event != "init") return;
    vexa::Sol given(kN);
    for (int k = 0; k < kN; ++k) given.set(k, true);
    r.set("restart");
    r.set(given);
  };
  const vexa::Sol sol = solve(recorder);
  EXPECT_GE(recorder.count("new"), 1u);
  EXPECT_EQ(e2e::energy_of(test_model(), sol, kN), e2e::energy_attr(sol));
  // Taking the solution clears the offer and opens the "Hint" generator; the restart request
  // stays for later offers.
  EXPECT_FALSE(recorder.impl->solution_given);
  EXPECT_TRUE(recorder.impl->hint_enabled);
  EXPECT_TRUE(recorder.impl->restart_requested);
}

}  // namespace
