// The kernel's side of an island's two rings (the host's side: engine/islands/host_ring.h).
// A block's leader takes the next hand-out from the send ring, claims the next result number,
// and the block answers in the receive slot that number names. The take and result counts
// live in the device state (take_count, result_count) and cycle through ring_period(R) as the
// host's numbers do (ring_numbers.h).
#pragma once

#include <cstdint>

#include "block.cuh"
#include "engine/band.h"
#include "engine/records/device_state.h"
#include "engine/records/inst.h"
#include "engine/records/ring_numbers.h"
#include "sys.cuh"

namespace BAND_NS {

// What the block took from its send ring (block-shared).
struct Taken {
  bool stop;  // a stop record, or the kill byte
  int32_t batch_cycles;
  int32_t annealing_cycles;
  int8_t instance;
  int8_t algorithm;
  int8_t flag;
  uint16_t generation;
  INST_t* result;  // the receive slot of this result
  int64_t number;  // this result's number m within the island
};

// The island's ring and counters, as one block sees them.
struct Island {
  INST_t* send;
  INST_t* recv;
  unsigned R;
  int32_t period;  // ring_period(R): the take and result counts cycle through 0 .. period - 1
  int32_t* takes;
  int32_t* results;
  const uint8_t* kill;
};

// Island j's rings in the GPU's record table and its counters in the device state.
__device__ __forceinline__ Island island_of(INST_t* table, unsigned R, DeviceState& state,
                                            unsigned j) {
  return Island{table + 2ull * j * R, table + 2ull * j * R + R, R, ring_period(R),
                take_count(state, j), result_count(state, j), &state.kill};
}

// Leader only: takes the next take number k once its slot holds hand-out k or a stop record
// (never the slot's older number k - R, nor the 0 of a slot being written), or returns when
// the kill byte is set. Copies the hand-out's labels and bits. The number is claimed only
// after the copy: while k is unclaimed the host cannot rewrite its slot (that needs results
// of later hand-outs), whereas a block that claimed k first and then slept could find the
// slot already reused for k + R.
__device__ inline void take(const Island& isl, Taken& t, uint64_t* words) {
  for (unsigned polls = 0;; ++polls) {
    if (vexa_sys::load_volatile(isl.kill)) {
      t.stop = true;
      return;
    }
    const int32_t claimed = vexa_sys::load_volatile(isl.takes);
    const INST_t* slot = isl.send + static_cast<uint32_t>(claimed) % isl.R;
    const int64_t seq = vexa_sys::load_volatile(&slot->sequence);
    if (seq != static_cast<int64_t>(claimed) + 1 && seq != -1) {
      vexa_sys::polite_wait(polls);
      continue;
    }
    t.stop = seq == -1;
    if (!t.stop) {
      vexa_sys::fence_system();
      t.batch_cycles = vexa_sys::load_volatile(&slot->batch_cycles);
      t.annealing_cycles = vexa_sys::load_volatile(&slot->annealing_cycles);
      t.instance = vexa_sys::load_volatile(&slot->instance);
      t.algorithm = vexa_sys::load_volatile(&slot->algorithm);
      t.flag = vexa_sys::load_volatile(&slot->flag);
      t.generation = vexa_sys::load_volatile(&slot->generation);
      for (int i = 0; i < WORDS; ++i) words[i] = vexa_sys::load_volatile(&slot->bits[i]);
    }
    uint32_t* counter = reinterpret_cast<uint32_t*>(isl.takes);
    const uint32_t expected = static_cast<uint32_t>(claimed);
    const uint32_t next = static_cast<uint32_t>(ring_next(claimed, isl.period));
    if (vexa_sys::atomic_cas(counter, expected, next) == expected) return;
  }
}

// Claims the island's next result count (0 .. period - 1) and returns it; the result's number
// is one more.
__device__ inline int32_t claim_result(const Island& isl) {
  uint32_t* counter = reinterpret_cast<uint32_t*>(isl.results);
  uint32_t seen = static_cast<uint32_t>(vexa_sys::load_volatile(isl.results));
  for (;;) {
    const uint32_t next = static_cast<uint32_t>(ring_next(static_cast<int32_t>(seen), isl.period));
    const uint32_t was = vexa_sys::atomic_cas(counter, seen, next);
    if (was == seen) return static_cast<int32_t>(seen);
    seen = was;
  }
}

// Leader only: claims the next result number into t and returns its receive slot, whose
// fields the block then writes, all but the sequence word.
__device__ __forceinline__ INST_t* claim_slot(const Island& isl, Taken& t) {
  const int32_t count = claim_result(isl);
  t.number = static_cast<int64_t>(count) + 1;
  t.result = isl.recv + static_cast<uint32_t>(count) % isl.R;
  return t.result;
}

// Publishes the result the block wrote into t.result: a system-wide fence of every thread's
// stores, then the leader's sequence word.
__device__ __forceinline__ void answer(const Taken& t) {
  vexa_sys::fence_system();
  blk::leader([&] {
    vexa_sys::fence_system();
    vexa_sys::store_volatile(&t.result->sequence, t.number);
  });
}

}  // namespace BAND_NS
