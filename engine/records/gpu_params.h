// GPU_PARAMS: the 8-byte search parameters the kernel reads from its device constant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/band.h"

namespace BAND_NS {

struct GPU_PARAMS {
  int32_t tabu_cycles = 8;  // 0..255
  bool hash_table = true;
  // bytes 5..7 reserved, never written by the host
};

static_assert(sizeof(GPU_PARAMS) == 8 && offsetof(GPU_PARAMS, tabu_cycles) == 0 &&
              offsetof(GPU_PARAMS, hash_table) == 4);

}  // namespace BAND_NS
