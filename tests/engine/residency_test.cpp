// Solves on a CPU device that keeps only part of the grid resident (VEXA_CPUDEV_OCCUPANCY), as
// a GPU does whose registers hold fewer blocks than the grid rule counts: every island is
// served and every hand-out answered, results are counted for every block of the grid, and
// the time limit, the kill and the stop requests still end the solve (how soon after the time
// limit is a figure of bench/run_residency.sh; here a watchdog only catches a solve that
// would not end).
#include <cpudev_stats.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/band/band_solve.h"
#include "engine/band/session.h"
#include "engine/islands/trans_count.h"
#include "engine/solve/dev_threads.h"
#include "engine/solve/main_program.h"
#include "solve_state_fixture.h"
#include "tests/e2e/e2e_models.h"

namespace BAND_NS {
namespace {

// The CPU device's residency and device count for one test, restored afterwards.
class CpuDevice {
 public:
  CpuDevice(const char* occupancy, int gpus) {
    if (occupancy != nullptr) setenv("VEXA_CPUDEV_OCCUPANCY", occupancy, 1);
    setenv("VEXA_CPUDEV_GPUS", std::to_string(gpus).c_str(), 1);
    cpudev::reload_config();
  }
  ~CpuDevice() {
    unsetenv("VEXA_CPUDEV_OCCUPANCY");
    unsetenv("VEXA_CPUDEV_GPUS");
    cpudev::reload_config();
    cudaSetDevice(0);  // the islands left the last simulated GPU current
  }
};

// Ends a solve that is still running after `bound` the way a callback's kill request does, so
// that a solve that would not end fails the test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound)
      : thread_([this, bound] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (ended_.wait_for(lock, bound, [this] { return done_; })) return;
          fired_ = true;
          gv->killed = true;
          if (gv->dev_threads != nullptr) gv->dev_threads->kill();
        }) {}
  ~Watchdog() { stop(); }
  // Stops watching; true when the solve had to be killed.
  bool stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

const vexa::Model& band_model() {
  static const vexa::Model model = e2e::random_model(1000, 16, e2e::Signs::Mixed, 1000, 71, 0.05);
  return model;
}

struct ResidencyCase {
  const char* what;
  const char* occupancy;  // blocks per multiprocessor; nullptr: the whole grid resident
  int gpus;
  const char* blocks_per_island;
};

constexpr ResidencyCase kPartlyResident[] = {
    {"one block per multiprocessor", "1", 1, "0"},
    {"one block per multiprocessor, two GPUs", "1", 2, "0"},
    {"one block per multiprocessor, one block per island", "1", 1, "1"},
};

constexpr int kTimeLimit = 1;

class ResidencyTest : public ::testing::Test {
 protected:
  void TearDown() override { finish(); }

  // One solve of the band's model like qubo_solver, on the device the arguments configure,
  // whose state is kept until finish(); false when the watchdog had to end it.
  bool run(const char* occupancy, int gpus, const vexa::Param& param, std::chrono::seconds bound) {
    finish();
    device = std::make_unique<CpuDevice>(occupancy, gpus);
    out = std::make_unique<vexa::Sol::Impl>(band_model().impl->n);
    key = begin_solve(*out, *band_model().impl, *param.impl, nullptr);
    Watchdog watchdog(bound);
    main_program();
    return !watchdog.stop();
  }
  bool runCase(const ResidencyCase& c) {
    vexa::Param param;
    param.set("time_limit", std::to_string(kTimeLimit));
    param.set("blocks_per_island", c.blocks_per_island);
    return run(c.occupancy, c.gpus, param, std::chrono::seconds(30));
  }
  // Frees the solve while its device set is still configured.
  void finish() {
    if (gv != nullptr) {
      end_solve(key);
      qubo_releaser();
    }
    device.reset();
  }
  void expectEveryHandOutAnswered() const {
    int64_t sent = 0;
    for (auto& is : gv->allisland->islands) {
      SCOPED_TRACE("island " + std::to_string(is->id));
      EXPECT_EQ(is->ring.received, is->ring.sent);
      sent += is->ring.sent;
    }
    EXPECT_EQ(gv->trans_count->results, sent);
  }

  std::unique_ptr<CpuDevice> device;
  ModelKey key;
  std::unique_ptr<vexa::Sol::Impl> out;
};

TEST_F(ResidencyTest, TheTimeLimitEndsTheSolveWithEveryHandOutAnsweredAndCountedForItsBlock) {
  static_assert(T == 256, "the band of 1024: the grid rule gives 4 blocks per multiprocessor");
  std::vector<ResidencyCase> cases(std::begin(kPartlyResident), std::end(kPartlyResident));
  cases.push_back({"every block resident", nullptr, 1, "0"});
  for (const ResidencyCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(runCase(c)) << "the solve did not end";
    EXPECT_EQ(gv->blocks_per_sm, 4);
    expectEveryHandOutAnswered();
    const int grid = gv->blocks_per_island * gv->islands_per_gpu;
    for (auto& is : gv->allisland->islands) {
      SCOPED_TRACE("island " + std::to_string(is->id));
      ASSERT_EQ(is->block_entries, grid);
      int64_t counted = 0;
      for (int b = 0; b < grid; ++b) counted += is->block_counts[b];
      EXPECT_EQ(counted, is->ring.received) << "results of blocks beyond the counts";
    }
  }
}

// Blocks serve the islands interleaved (block b serves island b mod islands_per_gpu), so the
// resident part of the grid serves every island. The hand-out budget, not the clock, ends these
// solves, so that a slow build sees the same: an island that no resident block serves never
// gets a result while the others spend the budget, so it sends its first 2 x blocks_per_island
// hand-outs and one more, whereas served islands share the 1000. The test counts hand-outs, not
// what their searches find: each is short (batch_cycles 100, at most 500 flips).
TEST_F(ResidencyTest, EveryIslandIsServedDuringTheRun) {
  for (const ResidencyCase& c : kPartlyResident) {
    SCOPED_TRACE(c.what);
    vexa::Param param;
    param.set("trial_limit", "1000");
    param.set("search_cycles", "100 20");
    param.set("blocks_per_island", c.blocks_per_island);
    ASSERT_TRUE(run(c.occupancy, c.gpus, param, std::chrono::seconds(60)))
        << "the solve did not end";
    expectEveryHandOutAnswered();
    for (auto& is : gv->allisland->islands) {
      SCOPED_TRACE("island " + std::to_string(is->id));
      EXPECT_GT(is->ring.sent, 4 * gv->blocks_per_island) << "an island not served in the run";
    }
  }
}

// Asks for a kill or a stop at the first new best.
struct EndAtFirstNew : vexa::Callback {
  explicit EndAtFirstNew(const char* request) : request(request) {}
  void callback(const std::string& event) override {
    if (event == "init") set("new");
    if (event == "new" && ++news == 1) set(request);
  }
  const char* request;
  int news = 0;
};

TEST_F(ResidencyTest, KillAndStopRequestsEndTheSolvePromptly) {
  for (const char* request : {"kill", "abort"}) {
    SCOPED_TRACE(request);
    EndAtFirstNew handler(request);
    vexa::Param param;
    param.set("time_limit", "60");  // far beyond the watchdog: only the request ends the solve
    param.set(handler);
    ASSERT_TRUE(run("1", 1, param, std::chrono::seconds(20))) << "the solve did not end";
    EXPECT_GE(handler.news, 1);
    if (std::string(request) == "kill") {
      EXPECT_TRUE(gv->killed);
    } else {
      EXPECT_EQ(gv->status, 1);
      expectEveryHandOutAnswered();
    }
  }
}

}  // namespace
}  // namespace BAND_NS
