/*
 * Times a solve's restarts on a nanosecond clock, with conversions and sums that saturate at the
 * int64 limits, and a schedule whose restart periods grow from t0 by the factor b, each paired
 * with a no-best deadline nobest times as long.
 */
#include "schedule.h"

#include <cmath>

#include "messages.h"

namespace BAND_NS {

std::mutex restart_mtx;

namespace schedule_impl {

int64_t now_ns() { return static_cast<int64_t>(time4random()); }

// Truncating; a period beyond the int64 range saturates instead of wrapping into the past.
int64_t seconds_to_ns(double seconds) {
  const double ns = seconds * 1e9;
  // NaN gives 0, and a positive value too large for int64 gives INT64_MAX.
  if (!(ns < 9.2e18)) return ns != ns ? 0 : INT64_MAX;
  if (ns < -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(ns);
}

int64_t after(int64_t now, int64_t ns) {
  return ns > 0 && now > INT64_MAX - ns ? INT64_MAX : now + ns;
}

}  // namespace schedule_impl

RestartSchedule::RestartSchedule(uint32_t time_limit, float t0, float b, float nobest)
    : time_limit(time_limit), t0(t0), b(b), nobest(nobest), start_time(schedule_impl::now_ns()) {
  using schedule_impl::seconds_to_ns;
  // Without a time limit the end is INT64_MAX.
  end_time = time_limit != 0 ? start_time + seconds_to_ns(this->time_limit) : INT64_MAX;
  if (this->t0 > 0) {
    advance();
  } else {
    // With t0 at or below 0 there is no no-best deadline.
    nobest_deadline = INT64_MAX;
  }
}

void RestartSchedule::advance() {
  using namespace schedule_impl;
  // Period t0·b^count, e.g. t0 2, b 1.5, count 2 gives 4.5 s.
  double period = t0 * std::pow(b, static_cast<double>(count));
  if (time_limit > 0) {
    const double remaining =
        time_limit - static_cast<double>(now_ns() - start_time) / 1e9;
    // A period longer than half the remaining time runs to the end, e.g. 10 s left and a 6 s
    // period gives a 10 s period.
    if (period > remaining * 0.5) period = remaining;
  }
  next_restart = after(now_ns(), seconds_to_ns(period));
  count += 1;
  nobest_deadline = after(now_ns(), seconds_to_ns(period * nobest));
}

}  // namespace BAND_NS
