// The numbers of an island's hand-outs and results, shared by the host and the kernel. Take k
// (1, 2, ...) reads send slot (k - 1) mod R and result m goes to receive slot (m - 1) mod R.
// The numbers cycle through 1 .. ring_period(R): a multiple of R below 2^31, so a number is
// always a positive int32 (the sequence word -1 marks a stop record, 0 a slot being written),
// slot positions run on unchanged across the wrap, and a slot's older number (k - R, taken
// modulo the period) never equals the awaited one. A solve of any length keeps its rings right.
#pragma once

#include <cstdint>

#include <cuda_runtime.h>

#include "engine/band.h"

namespace BAND_NS {

// Numbers per cycle for rings of R slots (R > 0).
__host__ __device__ constexpr int32_t ring_period(uint32_t R) {
  return static_cast<int32_t>((static_cast<uint32_t>(INT32_MAX) / R) * R);
}

// The count after count (0 .. period - 1): count + 1, or 0 after the period's last.
__host__ __device__ constexpr int32_t ring_next(int32_t count, int32_t period) {
  return count + 1 == period ? 0 : count + 1;
}

}  // namespace BAND_NS
