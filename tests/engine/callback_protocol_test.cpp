// The engine's side of the callback protocol: the gate, the order of the requests, the cycle
// factors, the alarm, solutions given by the handler and exceptions of the handler.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "accounting_fixture.h"
#include "engine/band/messages.h"

namespace BAND_NS {
namespace {

// Fixture for the engine's callback entry: makeSolve(3) gives the three islands that the loops
// below check, and a RecordingCallback is attached. Each test raises events straight into the
// engine, then reads what reached the handler and which requests are still pending in req().
class CallbackProtocol : public ResultsState {
 protected:
  void SetUp() override {
    ResultsState::SetUp();
    makeSolve(3);
    attach(callback);
  }

  // Calls the engine's callback entry as island k would. The default is island 0.
  void raise(const std::string& event, int k = 0) { gv->callback_func(event, island(k)); }
  // Pending requests made by the handler's set calls. The engine clears each request once it has
  // acted on it, so tests read these flags after raise to see what was consumed.
  vexa::Callback::Impl& req() { return *callback.impl; }

  // events holds the name of every event that reached the handler, in order, and on runs at each
  // such call.
  RecordingCallback callback;
};

TEST_F(CallbackProtocol, GateLetsThroughOnlyWantedEventsOfARunningSolve) {
  struct Case {
    const char* event;
    bool attached;
    int32_t status;
    bool new_wanted;
    bool alarm_armed;
    bool reaches_handler;
  };
  // Init reaches the handler only when a handler is attached and status is 0, whatever the new and
  // alarm flags say. New reaches it only when new_wanted is set. Alarm reaches it only when armed
  // and the solve is running.
  constexpr Case cases[] = {
      {"init", true, 0, false, false, true},  {"init", false, 0, true, true, false},
      {"init", true, 1, true, true, false},   {"init", true, -1, true, true, false},
      {"new", true, 0, false, true, false},   {"new", true, 0, true, false, true},
      {"alarm", true, 0, true, false, false}, {"alarm", true, 0, false, true, true},
      {"alarm", true, 1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + (c.attached ? "" : " detached") + " status " +
                 std::to_string(c.status));
    // Each case starts from an empty record, so the count below is just this case's event.
    callback.events.clear();
    gv->callback = c.attached ? &callback : nullptr;
    gv->status = c.status;
    req().new_wanted = c.new_wanted;
    req().alarm_armed = c.alarm_armed;
    // An alarm_time of 0 is already past, so an armed alarm is due in every alarm case.
    gv->restart_schedule->alarm_time = 0;
    raise(c.event);
    EXPECT_EQ(callback.events.size(), c.reaches_handler ? 1u : 0u);
  }
}

TEST_F(CallbackProtocol, KillBeatsAbortWhichStaysForTheNextCall) {
  callback.on = [](RecordingCallback& cb, const std::string&) {
    // Requests are made only while at most one event is recorded, so the later raises show what
    // the engine does with leftovers.
    if (cb.events.size() > 1) return;
    cb.set("kill");
    cb.set("abort");
    cb.set("batch_factor", "2");
  };
  // The kill is applied at once (killed flag, island 0's kill byte, request cleared). The abort
  // and factor requests stay pending and status stays 0.
  raise("init");
  EXPECT_TRUE(gv->killed.load());
  EXPECT_EQ(kill_byte(0), 1);
  EXPECT_FALSE(req().kill_requested);
  EXPECT_TRUE(req().abort_requested);
  EXPECT_EQ(gv->status.load(), 0);
  EXPECT_EQ(req().batch_factor, 2.0f) << "a kill leaves the other requests pending";
  // Still the starting count: the batch factor request was not applied on this call.
  EXPECT_EQ(gv->batch_cycles.load(), 100);

  // The second call applies the pending abort: status becomes 1 and the abort flag clears.
  raise("init");
  EXPECT_EQ(gv->status.load(), 1);
  EXPECT_FALSE(req().abort_requested);
  EXPECT_EQ(req().batch_factor, 2.0f) << "an abort leaves the other requests pending";

  // With status 1 the gate drops init, so no third event is recorded.
  raise("init");
  EXPECT_EQ(callback.events.size(), 2u) << "a stopped solve raises no event";
}

TEST_F(CallbackProtocol, FactorRequestsSetTheCyclesFromTheBandSize) {
  static_assert(N == 1024, "the cycle counts below are those of the band of 1024");
  req().annealing_factor = 0.001f;
  req().batch_factor = 2;
  raise("init");
  // With N = 1024, annealing 0.001 gives 1.024 cycles, truncated to 1 and raised to 20. Batch 2
  // gives 2 × 1024 = 2048.
  EXPECT_EQ(gv->annealing_cycles.load(), 20) << "1.024 truncated to 1, raised to 20";
  EXPECT_EQ(gv->batch_cycles.load(), 2048);
  EXPECT_EQ(gv->annealing_factor.load(), 0.001f);
  EXPECT_EQ(gv->batch_factor.load(), 2.0f);
  // Factor requests are one-shot: both are zeroed once copied into the global factors.
  EXPECT_EQ(req().annealing_factor, 0.0f);
  EXPECT_EQ(req().batch_factor, 0.0f);
  // get_sol reports the current counts as "batch annealing".
  gv->get_sol(out, false);
  EXPECT_EQ(out.env.at("search_cycles"), "2048 20");
}

TEST_F(CallbackProtocol, SearchCyclesTextSetsTheFactorsAndLeavesLaterRequestsInForce) {
  static_assert(N == 1024, "the cycle counts below are those of the band of 1024");
  // The leading space is skipped, the first two numbers become the batch and annealing factors,
  // and the trailing 9 is ignored.
  req().search_cycles = " 3 0.5 9";
  raise("init");
  EXPECT_EQ(gv->batch_factor.load(), 3.0f);
  EXPECT_EQ(gv->annealing_factor.load(), 0.5f);
  EXPECT_EQ(gv->batch_cycles.load(), 100) << "the text sets no cycle count";
  EXPECT_EQ(gv->annealing_cycles.load(), 20);
  EXPECT_EQ(req().search_cycles, " 3 0.5 9");

  // The text stays and is read after every call, but the counts of a later factor request
  // are what the following hand-outs carry.
  req().batch_factor = 4;
  // The first call turns the request into 4 × 1024 = 4096 batch cycles. The second call re-reads
  // the text, which sets no count, so 4096 survives.
  raise("init");
  raise("init");
  EXPECT_EQ(gv->batch_cycles.load(), 4096);
  EXPECT_EQ(gv->annealing_cycles.load(), 20);
  gv->get_sol(out, false);
  EXPECT_EQ(out.env.at("search_cycles"), "4096 20");
}

TEST_F(CallbackProtocol, SearchCyclesTextWithoutTwoNumbersEndsTheProcess) {
  // Threadsafe style makes gtest re-run the test binary for the child rather than forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* text : {"2", "2 x", "x 2"}) {
    SCOPED_TRACE(text);
    req().search_cycles = text;
    // The anchors demand that this one line be the whole of standard error, with exit code 1.
    EXPECT_EXIT(raise("init"), ::testing::ExitedWithCode(1),
                "^Error: wrong callback with search_cycles\\.\n$");
  }
}

TEST_F(CallbackProtocol, AlarmFallsDueItsDelayAfterTheLastHandlerCall) {
  callback.on = [](RecordingCallback& cb, const std::string& event) {
    if (event == "init") cb.set("alarm", "5");
  };
  // time4random counts in units where 5 seconds is 5000000000, so the due time must lie between
  // the two readings plus that delay.
  const int64_t before = static_cast<int64_t>(time4random());
  raise("init");
  const int64_t after = static_cast<int64_t>(time4random());
  const int64_t due = gv->restart_schedule->alarm_time;
  EXPECT_GE(due, before + 5000000000);
  EXPECT_LE(due, after + 5000000000);

  // The alarm is not yet due, so it is not passed on and stays armed.
  raise("alarm");
  EXPECT_EQ(callback.events.size(), 1u) << "not due yet";
  EXPECT_TRUE(req().alarm_armed);

  // Moving the due time into the past makes the next alarm due. Passing it on disarms the alarm.
  gv->restart_schedule->alarm_time = after - 1;
  // Gives the overall best a known energy, so the test can check what the handler is shown.
  best() = result_record(-77);
  raise("alarm");
  EXPECT_EQ(callback.events, (std::vector<std::string>{"init", "alarm"}));
  EXPECT_FALSE(req().alarm_armed);
  EXPECT_EQ(callback.get().get("energy"), "-77") << "the handler is shown the overall best";
}

TEST_F(CallbackProtocol, GivenSolutionGoesToTheHintAndOutThroughTheIsland) {
  callback.on = [](RecordingCallback& cb, const std::string&) {
    vexa::Sol given(8);
    given.set(1, true);
    given.set(6, true);
    cb.set(given);
  };
  raise("init", 1);
  // Bits 1 and 6 of the given 8-bit solution form 2 + 64 = 0x42.
  EXPECT_EQ(gv->allisland->hint.bits[0], 0x42u);
  EXPECT_FALSE(req().solution_given);
  EXPECT_TRUE(req().hint_enabled);
  EXPECT_EQ(island(1).ring.sent, 1);
  // Island 1, which raised the event, publishes the given solution as its first hand-out record.
  const INST_t handed = sent_record(1, 0);
  EXPECT_EQ(handed.sequence, 1);
  EXPECT_EQ(handed.instance, 9);
  EXPECT_EQ(handed.algorithm, 0);
  EXPECT_EQ(handed.bits[0], 0x42u);
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(island(k).restart.load()) << k;
}

TEST_F(CallbackProtocol, GivenSolutionWithRestartRestartsEveryIsland) {
  callback.on = [](RecordingCallback& cb, const std::string&) {
    cb.set("restart");
    cb.set(vexa::Sol(8));
  };
  raise("init");
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(island(k).restart.load()) << k;
}

// trial_limit 1 with one hand-out already requested leaves no budget, so the given solution goes
// to the hint only.
TEST_F(CallbackProtocol, GivenSolutionOnlyReachesTheHintOnceTheBudgetIsSpent) {
  gv->trial_limit = 1;
  gv->trans_count->requested = 1;
  callback.on = [](RecordingCallback& cb, const std::string&) {
    vexa::Sol given(8);
    given.set(0, true);
    cb.set(given);
  };
  raise("init");
  // Bit 0 alone gives word value 1.
  EXPECT_EQ(gv->allisland->hint.bits[0], 1u);
  EXPECT_TRUE(req().hint_enabled);
  EXPECT_EQ(island(0).ring.sent, 0);
  EXPECT_EQ(sent_record(0, 0).sequence, 0) << "nothing published";
}

TEST_F(CallbackProtocol, HandlerExceptionReleasesTheMutexAndPassesOn) {
  callback.on = [](RecordingCallback&, const std::string&) { throw std::runtime_error("user"); };
  EXPECT_THROW(raise("init"), std::runtime_error);
  // try_lock succeeds only if the engine released the mutex while the exception passed out of
  // raise.
  ASSERT_TRUE(GLOBAL_VARS::callback_mutex.try_lock());
  GLOBAL_VARS::callback_mutex.unlock();
}

}  // namespace
}  // namespace BAND_NS
