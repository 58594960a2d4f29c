// DeviceState: the 48-byte per-GPU record in device memory, written whole before the launch.
// The host sets kill to 1 while the kernel runs to stop every block of the GPU. Host and kernel
// reach the other words through the accessors below, which name what each holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cuda_runtime.h>

#include "engine/band.h"

namespace BAND_NS {

struct DeviceState {
  uint64_t device_word_0;   // for the kernel's own use; 0 at launch
  uint64_t device_word_1;   // for the kernel's own use; 0 at launch
  uint8_t kill;             // kill flag, read as volatile by the kernel
  uint8_t reserved[7];
  int32_t* island_words_a;  // islands_per_gpu int32, 0 at launch
  int32_t* island_words_b;  // islands_per_gpu int32, 0 at launch
  int32_t* island_words_c;  // 2 * islands_per_gpu int32, 0 at launch
};

static_assert(sizeof(DeviceState) == 48 && offsetof(DeviceState, kill) == 16 &&
              offsetof(DeviceState, island_words_a) == 24 &&
              offsetof(DeviceState, island_words_b) == 32 &&
              offsetof(DeviceState, island_words_c) == 40);

// Island j's take count: the records its blocks took (hand-outs and stop records), cycling
// through ring_period(R) as the host's numbers do (ring_numbers.h). Atomic.
__host__ __device__ inline int32_t* take_count(const DeviceState& s, unsigned j) {
  return s.island_words_a + j;
}

// Island j's result count: the result numbers its blocks claimed, cycling likewise. Atomic.
__host__ __device__ inline int32_t* result_count(const DeviceState& s, unsigned j) {
  return s.island_words_b + j;
}

// The time left to the solve's end when the host launched, in nanoseconds (0: no time
// limit): the first 8 bytes of island_words_c, written by the host before the launch.
__host__ __device__ inline int64_t* time_left(const DeviceState& s) {
  return reinterpret_cast<int64_t*>(s.island_words_c);
}

// The kernel's start on the device clock, set by the first block to get there (odd, so
// never the 0 of the launch).
__host__ __device__ inline uint64_t* kernel_start(DeviceState& s) { return &s.device_word_0; }

// The GPU's index of sparse rows: the address of its set-up record, or one of the markers of
// engine/device/row_survey.cuh.
__host__ __device__ inline uint64_t* row_index_word(DeviceState& s) { return &s.device_word_1; }

}  // namespace BAND_NS
