// The restart schedule. Elapsed time is simulated by moving start_time back, so the periods
// are checked against fresh clock readings without sleeping.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "engine/band/messages.h"
#include "engine/islands/schedule.h"

// Findings of the UndefinedBehaviorSanitizer end this program in the sanitizer build, so a
// deadline that overflows fails the tests instead of printing a line.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace BAND_NS {
namespace {

constexpr double tolerance_s = 0.05;

double since_start(const RestartSchedule& s, int64_t t) {
  return static_cast<double>(t - s.start_time) / 1e9;
}

// Makes the schedule look created `seconds` ago, keeping its due times relative to start.
void elapse_to(RestartSchedule& s, double seconds) {
  const int64_t shift = s.start_time - (static_cast<int64_t>(time4random()) -
                                        static_cast<int64_t>(seconds * 1e9));
  s.start_time -= shift;
  s.end_time -= shift;
  s.next_restart -= shift;
  s.nobest_deadline -= shift;
}

TEST(RestartSchedule, WorkedExampleWithATimeLimit) {
  // t0 0.1 s, base 2, a limit of 1 s: restarts at 0.1 s and 0.3 s; the next period (0.4 s)
  // exceeds half of the remaining 0.7 s, so the third falls at the end of the run.
  RestartSchedule s(1, 0.1f, 2.0f, 0.25f);
  EXPECT_EQ(s.end_time - s.start_time, 1000000000);
  constexpr struct {
    double restart, nobest;
  } due[] = {{0.1, 0.025}, {0.3, 0.1 + 0.05}, {1.0, 0.3 + 0.7 * 0.25}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    if (k > 0) {
      elapse_to(s, due[k - 1].restart);
      s.advance();
    }
    EXPECT_EQ(s.count, k + 1);
    EXPECT_NEAR(since_start(s, s.next_restart), due[k].restart, tolerance_s);
    EXPECT_NEAR(since_start(s, s.nobest_deadline), due[k].nobest, tolerance_s);
  }
}

TEST(RestartSchedule, PeriodsGrowWithoutALimit) {
  RestartSchedule s(0, 1.0f, 2.0f, 0.25f);
  EXPECT_EQ(s.end_time, INT64_MAX);
  constexpr double restarts[] = {1, 3, 7, 15};
  for (int k = 1; k < 4; ++k) {
    elapse_to(s, restarts[k - 1]);
    s.advance();
    EXPECT_NEAR(since_start(s, s.next_restart), restarts[k], tolerance_s) << k;
  }
  EXPECT_EQ(s.alarm_time, 0);
}

TEST(RestartSchedule, NoRestartsWithoutAPositiveT0) {
  for (float t0 : {0.0f, -1.0f}) {
    SCOPED_TRACE(t0);
    RestartSchedule s(10, t0, 2.0f, 0.25f);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.next_restart, 0);
    EXPECT_EQ(s.nobest_deadline, INT64_MAX);
  }
}

TEST(RestartSchedule, HugePeriodsSaturateInsteadOfWrapping) {
  RestartSchedule s(0, 1e30f, 2.0f, 0.25f);
  EXPECT_EQ(s.next_restart, INT64_MAX);
  EXPECT_EQ(s.nobest_deadline, INT64_MAX);
}

struct NsCase {
  double seconds;
  int64_t ns;
};

constexpr NsCase kNsCases[] = {
    {1.5, 1500000000},          {-1.5, -1500000000},    {1e-10, 0},
    {9.2e9, 9200000000000000000}, {9.3e9, INT64_MAX},    {-9.3e9, INT64_MIN},
    {INFINITY, INT64_MAX},      {-INFINITY, INT64_MIN}, {NAN, 0},
};

TEST(RestartSchedule, SecondsBecomeNanosecondsWithinTheInt64Range) {
  for (const NsCase& c : kNsCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(seconds_to_ns(c.seconds), c.ns);
  }
}

struct AfterCase {
  int64_t now;
  int64_t ns;
  int64_t at;
};

constexpr AfterCase kAfterCases[] = {
    {1000, 5, 1005},           {1000, -5, 995},          {1000, -2000, 0},
    {1000, INT64_MIN, 0},      {1000, INT64_MAX, INT64_MAX}, {INT64_MAX, 1, INT64_MAX},
    {-10, INT64_MIN, 0},       {0, 0, 0},
};

TEST(RestartSchedule, DeadlinesStayWithinZeroAndTheLargestInt64) {
  for (const AfterCase& c : kAfterCases) {
    SCOPED_TRACE(std::to_string(c.now) + " + " + std::to_string(c.ns));
    EXPECT_EQ(time_after(c.now, c.ns), c.at);
  }
}

struct ExtremeCase {
  const char* what;
  uint32_t time_limit;
  float t0, b, nobest;
};

const ExtremeCase kExtremeCases[] = {
    {"no-best fraction 1e20", 1, 1, 2, 1e20f},
    {"no-best fraction -1e20", 1, 1, 2, -1e20f},
    {"negative base", 1, 1, -2, 0.25f},
    {"infinite base", 0, 1, INFINITY, INFINITY},
    {"zero base", 0, 1, 0, 0.25f},
    {"infinite first period", 4294967295u, INFINITY, 2, 0.25f},
    {"no-best fraction NaN", 0, 1, 2, NAN},
};

// Every deadline, also after the run's end has passed, stays at or after the clock's epoch, so
// its distance from any clock reading fits an int64: the progress line and the due tests
// never overflow.
TEST(RestartSchedule, ExtremeFactorsKeepEveryDeadlineInRange) {
  for (const ExtremeCase& c : kExtremeCases) {
    SCOPED_TRACE(c.what);
    RestartSchedule s(c.time_limit, c.t0, c.b, c.nobest);
    for (const double elapsed : {0.5, 3.0, 100.0}) {
      elapse_to(s, elapsed);
      s.advance();
      EXPECT_GE(s.next_restart, 0);
      EXPECT_GE(s.nobest_deadline, 0);
      EXPECT_GE(s.end_time, 0);
    }
  }
  RestartSchedule s(0, 1, 1, 0.25f);
  s.count = INT32_MAX;
  s.advance();
  EXPECT_EQ(s.count, INT32_MAX);
}

}  // namespace
}  // namespace BAND_NS
