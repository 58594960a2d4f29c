// The restart schedule. Elapsed time is simulated by moving start_time back, so the periods
// are checked against fresh clock readings without sleeping.
#include <gtest/gtest.h>

#include <climits>

#include "engine/messages.h"
#include "engine/schedule.h"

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

}  // namespace
}  // namespace BAND_NS
