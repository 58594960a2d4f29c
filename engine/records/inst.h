// INST_t: one solution record as host and device exchange it (hand-outs, results, pool
// members, best records). Laid out identically in host and device memory: a wire format of
// N/8 + 64 bytes, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/band.h"

namespace vexa { class Sol; }

namespace BAND_NS {

struct alignas(8) INST_t {
  int64_t energy;         // INT64_MAX: none
  uint64_t bits[WORDS];   // variable k in bit k % 64 of word k / 64
  int32_t island;         // in the overall best: the island that found it, -1 from outside
  int32_t reserved0;
  int64_t tts;            // nanoseconds; negative: no time
  int64_t sequence;       // ring sequence word (0 while written, then k; -1 = stop record)
  int32_t batch_cycles;   // hand-out: effort; result: work count (flips)
  int32_t annealing_cycles;
  int8_t instance;        // generator index (instance_names), 10 = from outside
  int8_t algorithm;       // device algorithm index (algorithm_names), 5 = from outside
  int8_t param;           // reported by the device; -9..0 for "Mutation" results
  int8_t flag;
  uint16_t generation;    // low 16 bits of the island's generation
  int16_t device_count;   // shown in the progress line when positive
  int16_t block;          // index of the block that produced the result
  uint8_t reserved1[10];
  uint8_t overflow;       // bit 0: the device's arithmetic overflowed
  uint8_t reserved2[3];

  // Sets bit k from solution.get(k) for every k below the solution's n and below N.
  void load(const vexa::Sol& solution);
  // Writes the first GLOBAL_VARS::n bits with "%1d", then "\n%ld\n" with the energy.
  void print(FILE* out) const;
};

constexpr size_t B8 = N / 8;
static_assert(sizeof(INST_t) == B8 + 64, "INST_t is N/8 + 64 bytes");
static_assert(offsetof(INST_t, energy) == 0 && offsetof(INST_t, bits) == 8);
static_assert(offsetof(INST_t, island) == B8 + 8 && offsetof(INST_t, tts) == B8 + 16);
static_assert(offsetof(INST_t, sequence) == B8 + 24 && offsetof(INST_t, batch_cycles) == B8 + 32);
static_assert(offsetof(INST_t, annealing_cycles) == B8 + 36 && offsetof(INST_t, instance) == B8 + 40);
static_assert(offsetof(INST_t, algorithm) == B8 + 41 && offsetof(INST_t, param) == B8 + 42);
static_assert(offsetof(INST_t, flag) == B8 + 43 && offsetof(INST_t, generation) == B8 + 44);
static_assert(offsetof(INST_t, device_count) == B8 + 46 && offsetof(INST_t, block) == B8 + 48);
static_assert(offsetof(INST_t, overflow) == B8 + 60);

}  // namespace BAND_NS
