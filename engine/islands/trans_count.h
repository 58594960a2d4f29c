// TRANS_COUNT: the solve-wide hand-out and result counters, shared by every island thread and
// the callback protocol.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/band.h"

namespace BAND_NS {

struct TRANS_COUNT {
  std::atomic<int64_t> requested{0};  // hand-outs requested, refused ones included
  std::atomic<int64_t> results{0};    // results fetched by all islands

  // Counts one request; true while the count stays within GLOBAL_VARS::trial_limit (0 = none).
  bool request();
  // Adds k results (k > 0) and returns the solve-wide total after the addition.
  int64_t received(int k);
};

}  // namespace BAND_NS
