// DeviceState: the 48-byte per-GPU record in device memory, written whole before the launch.
// The host sets kill to 1 while the kernel runs to stop every block of the GPU.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace BAND_NS
