/*
 * Turns durations in seconds into clamped nanosecond deadlines and drives restart timing. The
 * constructor fixes the start and end times, and each advance sets the next restart and the
 * no-best deadline from a period that grows by a factor of b per advance.
 */
#include "engine/islands/schedule.h"

#include <cmath>

#include "engine/band/messages.h"

namespace BAND_NS {

std::mutex restart_mtx;

int64_t seconds_to_ns(double seconds) {
  const double ns = seconds * 1e9;
  // NaN is the only value unequal to itself, and it maps to 0.
  if (ns != ns) return 0;
  // 2^63 is the first double beyond the int64 range.
  if (ns >= 9223372036854775808.0) return INT64_MAX;
  if (ns <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(ns);
}

int64_t time_after(int64_t now, int64_t ns) {
  int64_t sum;
  if (__builtin_add_overflow(now, ns, &sum)) return ns > 0 ? INT64_MAX : 0;
  return sum < 0 ? 0 : sum;
}

RestartSchedule::RestartSchedule(uint32_t time_limit, float t0, float b, float nobest)
    : time_limit(time_limit), t0(t0), b(b), nobest(nobest), start_time(now_ns()) {
  end_time =
      time_limit != 0 ? time_after(start_time, seconds_to_ns(this->time_limit)) : INT64_MAX;
  if (this->t0 > 0) {
    advance();
  } else {
    nobest_deadline = INT64_MAX;
  }
}

void RestartSchedule::advance() {
  double period = t0 * std::pow(b, static_cast<double>(count));
  if (time_limit > 0) {
    const double remaining =
        time_limit - seconds_between(start_time, now_ns());
    // Example: t0 2, b 2 and count 3 give 16 s; with 20 s left, 16 > 10, so the period becomes 20.
    if (period > remaining * 0.5) period = remaining;
  }
  next_restart = time_after(now_ns(), seconds_to_ns(period));
  // Saturating: 2^31 advances need periods of next to nothing, and the count must not wrap.
  if (count < INT32_MAX) count += 1;
  nobest_deadline = time_after(now_ns(), seconds_to_ns(period * nobest));
}

}  // namespace BAND_NS
