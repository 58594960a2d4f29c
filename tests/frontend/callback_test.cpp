// vexa::Callback: the request record and the operations that fill it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "error_line.h"
#include "frontend/vexa_records.h"

namespace {

// Recorder is the smallest concrete Callback. It keeps the last event text so a test can build a
// Callback and see that the virtual callback reaches this override.
struct Recorder : vexa::Callback {
  void callback(const std::string& event) override { last = event; }
  std::string last;
};

TEST(Callback, StartsWithNoRequests) {
  Recorder r;
  const vexa::Callback::Impl& c = *r.impl;
  // Every request flag starts false. The numeric fields start at zero and search_cycles starts as
  // the empty string.
  EXPECT_FALSE(c.new_wanted || c.alarm_armed || c.abort_requested || c.kill_requested ||
               c.restart_requested || c.solution_given || c.hint_enabled);
  EXPECT_EQ(c.alarm_seconds, 0);
  EXPECT_EQ(c.batch_factor, 0);
  EXPECT_EQ(c.annealing_factor, 0);
  EXPECT_EQ(c.search_cycles, "");
  // Before any solution is given, get() returns a record with n of 0 whose energy attribute reads
  // the text "0".
  EXPECT_EQ(r.get().impl->n, 0);
  EXPECT_EQ(r.get().get("energy"), "0");
  // The call goes through a base reference, so it only reaches Recorder if callback is virtual.
  vexa::Callback& base = r;
  base.callback("init");
  EXPECT_EQ(r.last, "init");
}

TEST(Callback, RequestsWithoutValue) {
  Recorder r;
  // The one-argument set accepts exactly new, abort, kill and restart, and each one raises its own
  // flag.
  r.set("new");
  r.set("abort");
  r.set("kill");
  r.set("restart");
  EXPECT_TRUE(r.impl->new_wanted && r.impl->abort_requested && r.impl->kill_requested &&
              r.impl->restart_requested);
  // Names are case-sensitive ("Kill"), and alarm and hint need a value. Each of these, and the
  // empty name, ends the process with code 1 and a single Error line.
  for (const char* op : {"alarm", "Kill", "hint", ""}) {
    SCOPED_TRACE(op);
    EXPECT_EXIT(r.set(op), testing::ExitedWithCode(1),
                error_line(std::string("Wrong operation ") + op + "."));
  }
}

TEST(Callback, FlagRequestsAreOffOnlyForZero) {
  constexpr struct {
    const char* value;
    bool on;
  } cases[] = {{"0", false}, {"00", true}, {"false", true}, {"", true}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Recorder r;
    r.set("new", c.value);
    r.set("hint", c.value);
    EXPECT_EQ(r.impl->new_wanted, c.on);
    EXPECT_EQ(r.impl->hint_enabled, c.on);
  }
  // A later "0" clears a flag that an earlier set raised.
  Recorder r;
  r.set("new");
  r.set("new", "0");
  EXPECT_FALSE(r.impl->new_wanted);
}

TEST(Callback, NumberRequestsConvertOrThrowWithoutChange) {
  Recorder r;
  r.set("alarm", "2.5");
  EXPECT_EQ(r.impl->alarm_seconds, 2.5);
  EXPECT_TRUE(r.impl->alarm_armed);
  // Leading blanks and trailing text are tolerated. " 7 seconds" gives 7 and "1.5x" gives 1.5; the
  // fields compare against floats.
  r.set("alarm", " 7 seconds");
  EXPECT_EQ(r.impl->alarm_seconds, 7);
  r.set("batch_factor", "1.5x");
  r.set("annealing_factor", "0.25");
  EXPECT_EQ(r.impl->batch_factor, 1.5f);
  EXPECT_EQ(r.impl->annealing_factor, 0.25f);

  Recorder fresh;
  // Text with no leading number throws std::invalid_argument. In that case alarm_armed and
  // alarm_seconds stay as they were.
  EXPECT_THROW(fresh.set("alarm", "soon"), std::invalid_argument);
  EXPECT_FALSE(fresh.impl->alarm_armed);
  EXPECT_EQ(fresh.impl->alarm_seconds, 0);
  // 1e999 is beyond a double, so std::out_of_range is thrown and the alarm stays unarmed.
  EXPECT_THROW(fresh.set("alarm", "1e999"), std::out_of_range);
  EXPECT_FALSE(fresh.impl->alarm_armed);
  EXPECT_THROW(fresh.set("batch_factor", ""), std::invalid_argument);
  // 1e99 is beyond the float field, so it throws even though a double could hold it.
  EXPECT_THROW(fresh.set("annealing_factor", "1e99"), std::out_of_range);
  EXPECT_EQ(fresh.impl->batch_factor, 0);
  EXPECT_EQ(fresh.impl->annealing_factor, 0);

  // search_cycles is stored as the text given, with no conversion, so any text is accepted.
  r.set("search_cycles", "not a number");
  EXPECT_EQ(r.impl->search_cycles, "not a number");
}

TEST(Callback, UnknownValueRequestEndsTheProcess) {
  Recorder r;
  // With a value, restart and abort are rejected, as are wrongly cased or unknown names. The
  // message differs from the one the one-argument form gives.
  for (const char* op : {"restart", "abort", "Alarm", "gpus"}) {
    SCOPED_TRACE(op);
    EXPECT_EXIT(r.set(op, "1"), testing::ExitedWithCode(1),
                error_line(std::string("Wrong callback set operation [") + op + "]."));
  }
}

TEST(Callback, GivenSolutionIsCopiedAndTheLastOneKept) {
  Recorder r;
  vexa::Sol first(3), second(70);
  first.set(0, true);
  second.set(69, true);
  // set(Sol) stores a copy. A later set replaces the whole earlier solution, so n becomes 70 and
  // bit 0 of first is gone. Changing second afterwards does not reach the stored copy.
  r.set(first);
  r.set(second);
  second.set(69, false);
  EXPECT_TRUE(r.impl->solution_given);
  EXPECT_EQ(r.impl->given.impl->n, 70);
  EXPECT_TRUE(r.impl->given.get(69));
  EXPECT_FALSE(r.impl->given.get(0));
}

}  // namespace
