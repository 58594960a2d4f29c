// Best-solution accounting: the three bests, the events it raises, the log line, the time
// limit and the progress lines it writes.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "accounting_fixture.h"
#include "engine/band/messages.h"

namespace BAND_NS {
namespace {

// Fixture of two islands. verbose 1 makes accounting write progress lines, and the handler wants
// new events and has its alarm armed.
class RegBest : public ResultsState {
 protected:
  void SetUp() override {
    ResultsState::SetUp();
    makeSolve(2);
    gv->verbose = 1;
    callback.impl->new_wanted = true;
    callback.impl->alarm_armed = true;  // alarm_time 0: always due
    attach(callback);
  }

  // Accounts `result` on island k; returns the number of progress lines written.
  size_t account(int k, const INST_t& result) {
    *island(k).recv_record = result;
    // regBest reads the record placed in recv_record. The lambda's standard error is captured and
    // split into lines.
    return stderr_lines([&] { island(k).regBest(0); }).size();
  }

  RecordingCallback callback;
};

TEST_F(RegBest, FirstResultIsTheOverallBestWhateverItsEnergy) {
  // The first result becomes the overall best even with a positive energy, and it is announced by
  // a new event and one progress line.
  EXPECT_EQ(account(1, result_record(5)), 1u);
  EXPECT_EQ(best().energy, 5);
  EXPECT_EQ(best().island, 1);
  EXPECT_EQ(island(1).run_best.energy, 0) << "energies of 0 and above never enter the run best";
  EXPECT_EQ(island(1).generation_best.energy, 5);
  EXPECT_EQ(island(1).seen_generation, 0);
  EXPECT_EQ(callback.events, std::vector<std::string>{"new"});
}

TEST_F(RegBest, EqualEnergyRaisesAlarmAndTheFirstFinderKeepsTheBest) {
  EXPECT_EQ(account(0, result_record(-10, 2)), 1u);
  // An equal energy from another island does not take the best from island 0 but raises an alarm.
  EXPECT_EQ(account(1, result_record(-10, 3)), 1u) << "island 1 improved its own bests";
  EXPECT_EQ(best().island, 0);
  EXPECT_EQ(best().instance, 2);
  EXPECT_EQ(island(1).run_best.energy, -10);
  // The alarm raised above disarmed the handler, so it is re-armed to see the second equal result
  // raise another.
  callback.impl->alarm_armed = true;
  EXPECT_EQ(account(1, result_record(-10, 4)), 0u) << "nothing improved";
  EXPECT_EQ(callback.events, (std::vector<std::string>{"new", "alarm", "alarm"}));
}

TEST_F(RegBest, LowerResultsReplaceTheBestAndRaiseNew) {
  account(0, result_record(-10));
  account(1, result_record(-20, 4, 3));
  EXPECT_EQ(best().energy, -20);
  EXPECT_EQ(best().island, 1);
  EXPECT_EQ(best().instance, 4);
  EXPECT_EQ(callback.events, (std::vector<std::string>{"new", "new"}));
}

TEST_F(RegBest, EarlierGenerationChangesNoIslandBestButCanBeTheOverallBest) {
  island(0).generation = 1;
  island(0).seen_generation = 1;
  // The fourth result_record argument is the generation: the island is at generation 1 and holds a
  // generation-1 best.
  island(0).generation_best = result_record(-5, 2, 1, 1);
  EXPECT_EQ(account(0, result_record(-20, 2, 1, 0)), 1u);
  EXPECT_EQ(island(0).generation_best.energy, -5);
  EXPECT_EQ(island(0).run_best.energy, 0);
  EXPECT_EQ(best().energy, -20);
  // seen_generation follows the result's generation, 0, even though the island's bests were left
  // alone.
  EXPECT_EQ(island(0).seen_generation, 0);
}

TEST_F(RegBest, NewGenerationClearsTheGenerationBestFirst) {
  island(0).generation = 1;
  island(0).seen_generation = 0;
  // The island is at generation 1 but has only seen generation 0, so the next generation-1 result
  // first clears the generation best. −8 then replaces −50 even though it is higher.
  island(0).generation_best = result_record(-50, 2, 1, 0);
  island(0).run_best = island(0).generation_best;
  account(0, result_record(-8, 3, 2, 1));
  EXPECT_EQ(island(0).generation_best.energy, -8);
  EXPECT_EQ(island(0).run_best.energy, -50);
  EXPECT_EQ(island(0).shown_energy.load(), -8);
}

TEST_F(RegBest, TimeLimitStopsOnlyARunningSolve) {
  struct Case {
    uint32_t time_limit;
    double end_in_s;
    int32_t status_before;
    int32_t status_after;
  };
  constexpr Case cases[] = {
      {0, -1, 0, 0}, {10, 5, 0, 0}, {10, -1, 0, 1}, {10, -1, -1, -1}, {10, -1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.time_limit) + " s, end in " + std::to_string(c.end_in_s) +
                 " s, status " + std::to_string(c.status_before));
    gv->time_limit = c.time_limit;
    // The end is set relative to now in time4random units, so a negative offset puts it in the
    // past.
    gv->restart_schedule->end_time =
        static_cast<int64_t>(time4random()) + static_cast<int64_t>(c.end_in_s * 1e9);
    gv->status = c.status_before;
    account(0, result_record(-1));
    EXPECT_EQ(gv->status.load(), c.status_after);
  }
}

TEST_F(RegBest, LogGetsALineForEveryNewOverallBest) {
  gv->log = true;
  INST_t first = result_record(-1234);
  first.tts = 1500000000;
  account(0, first);
  INST_t worse = result_record(-1000);
  account(1, worse);
  INST_t lower = result_record(-2000);
  lower.tts = 2250000;
  account(1, lower);
  // Each line is tts in seconds with six decimals, then the energy. 1500000000 gives 1.500000 and
  // 2250000 gives 0.002250, and the worse result writes no line.
  EXPECT_EQ(out.log.str(), "1.500000,-1234\n0.002250,-2000\n");
}

TEST_F(RegBest, HandlerExceptionReleasesBothLocks) {
  callback.on = [](RecordingCallback&, const std::string&) { throw std::runtime_error("user"); };
  *island(0).recv_record = result_record(-3);
  EXPECT_THROW(island(0).regBest(0), std::runtime_error);
  // Both mutexes must be free after the handler's exception escapes regBest.
  ASSERT_TRUE(ISLAND::allbest_mtx.try_lock());
  ISLAND::allbest_mtx.unlock();
  ASSERT_TRUE(GLOBAL_VARS::callback_mutex.try_lock());
  GLOBAL_VARS::callback_mutex.unlock();
}

}  // namespace
}  // namespace BAND_NS
