// RestartSchedule: the restart timing of one solve, and the band's restart_mtx. All times are
// system-clock readings in nanoseconds (time4random); durations are seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/band.h"

namespace BAND_NS {

struct RestartSchedule {
  double time_limit;  // seconds; 0 = no limit
  double t0;          // first restart period, seconds; <= 0: no restarts
  double b;           // growth base of the periods
  double nobest;      // fraction of a period after which the no-best deadline falls
  int32_t count = 0;  // advances made so far; under restart_mtx
  int64_t start_time;
  int64_t end_time;   // start_time + time_limit, or INT64_MAX without a limit
  // Written under restart_mtx; atomic because the progress line reads them without it.
  std::atomic<int64_t> next_restart{0};
  std::atomic<int64_t> nobest_deadline{0};
  int64_t alarm_time = 0;  // callback alarm deadline; under GLOBAL_VARS::callback_mutex

  // Starts the schedule now. With t0 > 0 the first advance is made at once; otherwise no
  // restart ever falls due and nobest_deadline is INT64_MAX.
  RestartSchedule(uint32_t time_limit, float t0, float b, float nobest);

  // Sets the next restart t0 * b^count seconds from now (the end of the run instead when that
  // period exceeds half of the remaining time) and the matching no-best deadline; counts one.
  // Call under restart_mtx once threads run.
  void advance();
};

// seconds in nanoseconds, truncated toward zero; beyond the int64 range the nearest int64, and
// 0 for NaN.
int64_t seconds_to_ns(double seconds);

// The clock reading ns nanoseconds after now, held within 0 .. INT64_MAX: a deadline then
// never wraps, and its difference from any clock reading fits an int64.
int64_t time_after(int64_t now, int64_t ns);

// Guards count, next_restart and nobest_deadline writes and the restart flags set after an
// advance. Never held together with another lock.
extern std::mutex restart_mtx;

}  // namespace BAND_NS
