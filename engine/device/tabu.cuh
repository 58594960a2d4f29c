// Tabu memory of a search: the tenure of a flipped variable, and the table of recently visited
// solutions (by hash) that device_gp.hash_table switches on.
#pragma once

#include <cstdint>

#include "block.cuh"
#include "engine/band.h"
#include "search_state.cuh"
#include "sparse_rows.cuh"

namespace BAND_NS {

// Longest tenure: the release queue below lives in block-shared memory.
constexpr int MAX_TENURE = N / 3 < 2047 ? N / 3 : 2047;

// Tenure drawn once per hand-out, uniformly in [lo, hi], at least 1 and 2, at most n/3 and
// MAX_TENURE; tabu_cycles 0: no tabu at all. A tenure drawn per hand-out avoids the cycling of
// a fixed small tenure among equal-gain moves. A flipped variable stays tabu for the next
// tenure flips.
//   Dense rows: lo = n tabu_cycles / 400, hi = n tabu_cycles / 160 (n/50 .. n/20 at the
//     default tabu_cycles of 8).
//   Sparse rows (SparseRows::sparse, even when the heap could not hold their index): four
//     times as long, lo = n tabu_cycles / 100 and hi = n tabu_cycles / 40 (n/12.5 .. n/5 at
//     8). A flip there changes few gains, so a short tenure lets the search fall straight back
//     into the minimum it left; on dense models the longer tenure gains nothing.
//   Thin rows (SparseRows::thin): longer still, lo = n tabu_cycles / 50 and
//     hi = n tabu_cycles / 30 (n/6.25 .. n/3.75 at 8), together with the pair moves' partner
//     respecting tabu (moves.cuh): with about two neighbours per variable the search needs
//     more flips to leave a minimum's neighbourhood, and rows of more nonzeros do worse
//     under this tenure than under the sparse one. bench/run_gset.sh compares tenures on the
//     Max-Cut graphs.
__device__ __forceinline__ int32_t draw_tenure(Rng& rng, int32_t tabu_cycles, int n,
                                               const SparseRows& rows) {
  if (tabu_cycles <= 0 || n < 2) return 0;
  const int32_t third = n / 3 < MAX_TENURE ? n / 3 : MAX_TENURE;  // within TABU_QUEUE - 1
  const int32_t cap = third > 1 ? third : 1;
  const int64_t lo_div = rows.thin ? 50 : (rows.sparse ? 100 : 400);
  const int64_t hi_div = rows.thin ? 30 : (rows.sparse ? 40 : 160);
  int32_t lo = static_cast<int32_t>(static_cast<int64_t>(n) * tabu_cycles / lo_div);
  int32_t hi = static_cast<int32_t>(static_cast<int64_t>(n) * tabu_cycles / hi_div);
  lo = lo < 1 ? 1 : (lo > cap ? cap : lo);
  hi = hi < lo + 1 ? lo + 1 : hi;
  hi = hi > cap ? cap : hi;
  return rng.range(lo, hi > lo ? hi : lo);
}

// The last tenure flips in order (block-shared), so that the flip whose tenure ends can be
// released. A position flipped again while tabu (by aspiration, or as a pair's partner) keeps
// its mark for the whole tenure of its latest flip: its older entry is voided, so that the
// older flip leaving the queue releases nothing.
constexpr int TABU_QUEUE = MAX_TENURE + 1;
constexpr uint16_t VOID_ENTRY = 0xFFFF;  // no position: N <= 16384
static_assert(N < VOID_ENTRY, "positions fit below the void entry");

struct TabuQueue {
  int32_t head;
  int32_t size;
  uint16_t pos[TABU_QUEUE];
};

__device__ __forceinline__ void tabu_clear(TabuQueue& t) { t.head = t.size = 0; }

// Leader only: records the flip of position q, which was tabu before it when was_tabu; returns
// the position whose tenure ends with it, or -1.
__device__ __forceinline__ int tabu_push(TabuQueue& t, int q, int32_t tenure, bool was_tabu) {
  if (tenure <= 0) return -1;
  if (was_tabu) {
    // Not rare with long tenures and pair moves: a branch-free pass over the queue's one or
    // two contiguous pieces, which vectorises on the CPU.
    const int end = t.head + t.size;
    const uint16_t pq = static_cast<uint16_t>(q);
    auto void_in = [&](int from, int to) VEXA_INLINE {
      for (int i = from; i < to; ++i) t.pos[i] = t.pos[i] == pq ? VOID_ENTRY : t.pos[i];
    };
    void_in(t.head, end < TABU_QUEUE ? end : TABU_QUEUE);
    void_in(0, end > TABU_QUEUE ? end - TABU_QUEUE : 0);
  }
  t.pos[(t.head + t.size) % TABU_QUEUE] = static_cast<uint16_t>(q);
  if (++t.size <= tenure) return -1;
  const int out = t.pos[t.head];
  t.head = (t.head + 1) % TABU_QUEUE;
  --t.size;
  return out == VOID_ENTRY ? -1 : out;
}

// Visited solutions: a direct-mapped table in block-shared memory, the slot chosen by a hash's
// top bits and holding a 32-bit tag of its low bits. A move whose resulting hash is in the
// table would go back to a recently visited solution and is tabu (a false match, one in 2^31,
// only bans one move for one step).
constexpr int VISITED_SLOTS = 1024;
static_assert((VISITED_SLOTS & (VISITED_SLOTS - 1)) == 0, "power of two");

__device__ __forceinline__ int visited_slot(uint64_t hash) {
  return static_cast<int>(hash >> 54) & (VISITED_SLOTS - 1);
}

// Tags are odd, so the 0 of an empty slot never matches.
__device__ __forceinline__ uint32_t visited_tag(uint64_t hash) {
  return static_cast<uint32_t>(hash) | 1u;
}

// Leader only: empties the table.
__device__ __forceinline__ void visited_clear(uint32_t* table) {
  for (int i = 0; i < VISITED_SLOTS; ++i) table[i] = 0;
}

// True (in every thread) when hash is in the table.
__device__ __forceinline__ bool visited_seen(const uint32_t* table, uint64_t hash) {
  return table[visited_slot(hash)] == visited_tag(hash);
}

// Leader only.
__device__ __forceinline__ void visited_insert(uint32_t* table, uint64_t hash) {
  table[visited_slot(hash)] = visited_tag(hash);
}

}  // namespace BAND_NS
