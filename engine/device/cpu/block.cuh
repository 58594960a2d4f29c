// The CPU's block interface (block.cuh): one host thread runs the whole block, so per-position
// state is one array of N values, a "thread's positions" are all N positions in one contiguous
// loop (so it vectorises), and the collectives are the identity or plain loops. Beyond the
// common interface it keeps a pass's ranks for another look (min_position_kept and the
// functions that read kept ranks), which the CPU's search parts use (cpu/passes.cuh).
// Included by block.cuh only, after the vocabulary both variants share.
#pragma once

#include <cstdint>

#include "../sys.cuh"
#include "engine/band.h"

// Block-shared storage: a local of the running block (one host thread per block, so a local is
// private to the block).
#define VEXA_SHARED(type, name) type name

namespace BAND_NS {
namespace blk {

constexpr int LANES = N;

template <class V>
using Lanes = LaneArray<V, LANES>;

// var_of(q) in a loop over positions, read from a table: one vector load in place of the index
// arithmetic.
struct VarTable {
  alignas(64) int32_t v[N];
  constexpr VarTable() : v() {
    for (int q = 0; q < N; ++q) v[q] = var_of(q);
  }
};
inline constexpr VarTable VARS{};
__forceinline__ int var_at(int q) { return VARS.v[q]; }

template <class F>
__forceinline__ void for_positions(F f) {
  for (int q = 0; q < N; ++q) f(q, q);
}

template <class F>
__forceinline__ void at_position(int q, F f) {
  f(q);
}

using Gains = Lanes<int32_t>;

// An array of 0 / -1 masks (a mask is what the vectorised loops combine with).
struct LaneBits {
  alignas(64) int32_t m[N];
  __forceinline__ int32_t mask(int i) const { return m[i]; }
  __forceinline__ void flip_if(int i, bool c) { m[i] ^= -static_cast<int32_t>(c); }
  __forceinline__ void set_if(int i, bool c) { m[i] |= -static_cast<int32_t>(c); }
  __forceinline__ void clear_if(int i, bool c) { m[i] &= ~-static_cast<int32_t>(c); }
  __forceinline__ void flip_at(int q) { m[q] = ~m[q]; }
  __forceinline__ void set_at(int q) { m[q] = -1; }
  __forceinline__ void clear_at(int q) { m[q] = 0; }
};

__forceinline__ const LaneBits& fresh(const LaneBits& b) { return b; }

template <class F>
__forceinline__ void for_strided(int count, F f) {
  for (int i = 0; i < count; ++i) f(i);
}

__forceinline__ void sync() {}

template <class F>
__forceinline__ void leader(F f) {
  f();
}

__forceinline__ Key argmin(Key key) { return key; }

// Streaming a row of the weight matrix through a pass (a row rarely sits in the cache; at
// N = 16384 reading it is most of a flip). The hardware prefetcher stops at every 4 KiB page:
// will_stream touches the start of every page of the row, so that all pages stream at once, and
// on long rows each page's step of the pass also requests every line of the page STREAM_LEAD
// further on (stream_ahead), so that the lines the prefetcher has not reached yet are on their
// way before the pass needs them.
constexpr int STREAM_PAGE = 1024;  // int32 values per 4 KiB
constexpr int STREAM_LEAD = 4;

__forceinline__ void will_stream(const int32_t* row) {
  for (int i = 0; i < N; i += STREAM_PAGE) {
    __builtin_prefetch(row + i);
    __builtin_prefetch(row + i + 16);
  }
}

// The first k < count with r[k] == v (count when none), as a minimum: the loop vectorises, and
// has no exit that depends on the data (a mispredicted branch every call).
__forceinline__ int first_index(const uint32_t* r, uint32_t v, int count) {
  int at = count;
VEXA_VECTOR_LOOP
  for (int k = 0; k < count; ++k) {
    const int here = r[k] == v ? k : count;
    at = here < at ? here : at;
  }
  return at;
}

// The smallest of ranks[lo .. hi) (NO_RANK for an empty range).
__forceinline__ uint32_t range_min(const uint32_t* ranks, int lo, int hi) {
  uint32_t m = NO_RANK;
  for (int q = lo; q < hi; ++q) m = ranks[q] < m ? ranks[q] : m;
  return m;
}

// A chunk's minimum takes a few vector instructions; the CPU's move choice keeps a summary per
// chunk of this many positions (cpu/chunk_minima.cuh).
constexpr int CHUNK = 64;

namespace detail {
// Requests the page of row that lies STREAM_LEAD pages beyond position q (no-op when row is
// null or the row ends first).
__forceinline__ void stream_ahead(const int32_t* row, int q) {
  const int at = q + STREAM_LEAD * STREAM_PAGE;
  if (row == nullptr || at >= N) return;
  for (int i = 0; i < STREAM_PAGE; i += 16) __builtin_prefetch(row + at + i);
}

// Stores every rank and returns the smallest; the loop vectorises at 32 bits. A page at a
// time, so that the streamed row's later pages are requested on the way.
template <class F>
__forceinline__ uint32_t rank_all(F& rank, uint32_t* ranks, const int32_t* streamed) {
  uint32_t low = NO_RANK;
  for (int page = 0; page < N; page += STREAM_PAGE) {
    stream_ahead(streamed, page);
    const int end = page + STREAM_PAGE < N ? page + STREAM_PAGE : N;
    for (int q = page; q < end; ++q) {
      const uint32_t r = rank(q, q);
      ranks[q] = r;
      low = r < low ? r : low;
    }
  }
  return low;
}

__forceinline__ uint32_t chunk_min(const uint32_t* ranks) {
  uint32_t m = NO_RANK;
  for (int k = 0; k < CHUNK; ++k) m = ranks[k] < m ? ranks[k] : m;
  return m;
}

// The first position whose rank is low (low is one of the ranks).
__forceinline__ int first_of(const uint32_t* ranks, uint32_t low) {
  for (int c = 0; c < N; c += CHUNK)
    if (chunk_min(ranks + c) == low) return c + first_index(ranks + c, low, CHUNK);
  return -1;
}
}  // namespace detail

// min_position that leaves every position's rank in ranks, for another look at them
// (range_min, first_index; kept_min_position once some of them are set to NO_RANK).
template <class F>
__forceinline__ int min_position_kept(F rank, uint32_t* ranks, const int32_t* streamed) {
  const uint32_t low = detail::rank_all(rank, ranks, streamed);
  return low == NO_RANK ? -1 : detail::first_of(ranks, low);
}

// The lowest position of the smallest of the N ranks, or -1 when every rank is NO_RANK.
__forceinline__ int kept_min_position(const uint32_t* ranks) {
  const uint32_t low = range_min(ranks, 0, N);
  return low == NO_RANK ? -1 : detail::first_of(ranks, low);
}

// min_position_deferred's choice from the N ranks of a pass, low the smallest of them.
template <class G>
__forceinline__ int deferred_choice(const uint32_t* ranks, uint32_t low, G deferred,
                                    uint32_t below) {
  if (low == NO_RANK) return -1;
  if (low >= below) return detail::first_of(ranks, low);
  uint32_t best = NO_RANK;
  int at = -1;
  for (int c = 0; c < N; c += CHUNK) {
    if (detail::chunk_min(ranks + c) >= below) continue;
    // A whole chunk at once, so that the loop vectorises when most positions are deferred.
    uint32_t r[CHUNK];
    for (int k = 0; k < CHUNK; ++k) r[k] = ranks[c + k] < below ? deferred(c + k) : NO_RANK;
    const uint32_t m = detail::chunk_min(r);
    if (m < best) best = m, at = c + first_index(r, m, CHUNK);
  }
  return at;
}

// min_position_deferred that leaves every position's rank, deferred ones as rank gave them, in
// ranks (for deferred_choice once some of them are set to NO_RANK).
template <class F, class G>
__forceinline__ int min_position_deferred_kept(F rank, G deferred, uint32_t below,
                                               uint32_t* ranks, const int32_t* streamed) {
  return deferred_choice(ranks, detail::rank_all(rank, ranks, streamed), deferred, below);
}

// The ranks are kept 32 bits wide so that the loop vectorises; then the first position with the
// minimum is found.
template <class F>
__forceinline__ int min_position(F rank, const int32_t* streamed = nullptr) {
  alignas(64) uint32_t ranks[N];
  return min_position_kept(rank, ranks, streamed);
}

// The deferred ranks are computed for the deferred positions only, and only when one of them
// wins: it pays where deferred positions are few, as improving moves are near a local minimum.
template <class F, class G>
__forceinline__ int min_position_deferred(F rank, G deferred, uint32_t below,
                                          const int32_t* streamed = nullptr) {
  alignas(64) uint32_t ranks[N];
  return min_position_deferred_kept(rank, deferred, below, ranks, streamed);
}

__forceinline__ int64_t sum(int64_t v) { return v; }

__forceinline__ bool any(bool c) { return c; }

__forceinline__ int32_t value_at(const Gains& lanes, int q) { return lanes[q]; }

__forceinline__ int32_t mask_at(const LaneBits& bits, int q) { return bits.mask(q); }

// Whole rows are added, which stream through memory (twice as many values per instruction
// with an int32 Acc).
template <class Acc, class Row, class Done>
__forceinline__ void column_sums(int count, Row row, Done done) {
  Lanes<Acc> acc;
  for (int q = 0; q < N; ++q) acc[q] = 0;
  for (int r = 0; r < count; ++r) {
    const int32_t* line = row(r);
    if (!line) continue;
    for (int q = 0; q < N; ++q) acc[q] += line[q];
  }
  for (int q = 0; q < N; ++q) done(q, q, acc[q]);
}

// The row of every set variable is added into the positions it touches (the matrix is
// symmetric), reading the index in order rather than chasing each position's row and its
// neighbours' bits; the bits at or beyond n are clear.
template <class Acc, class Rows, class Done>
__forceinline__ void sparse_column_sums(const Rows& rows, const uint64_t* words, int n,
                                        Done done) {
  (void)n;
  Lanes<Acc> acc;
  for (int q = 0; q < N; ++q) acc[q] = 0;
  for (int w = 0; w < WORDS; ++w) {
    for (uint64_t b = words[w]; b; b &= b - 1) {
      const int j = w * 64 + vexa_sys::lowest_bit(b);
      const uint32_t end = rows.start[j + 1];
      for (uint32_t e = rows.start[j]; e < end; ++e) acc[rows.col[e]] += rows.val[e];
    }
  }
  for (int q = 0; q < N; ++q) done(q, q, static_cast<int64_t>(acc[q]));
}

// The positions come in increasing order.
template <class Keep, class Put>
__forceinline__ int compact(Keep keep, Put put) {
  int count = 0;
  for (int q = 0; q < N; ++q)
    if (keep(q)) put(q, count++);
  return count;
}

__forceinline__ void load_bits(LaneBits& bits, const uint64_t* words) {
  uint64_t local[WORDS];
  for (int w = 0; w < WORDS; ++w) local[w] = vexa_sys::load_volatile(words + w);
  for (int q = 0; q < N; ++q) {
    const int k = var_of(q);
    bits.m[q] = -static_cast<int32_t>((local[k >> 6] >> (k & 63)) & 1u);
  }
}

__forceinline__ void store_bits(const LaneBits& bits, uint64_t* words, uint64_t* scratch) {
  (void)scratch;
  uint64_t local[WORDS] = {};
  for (int k = 0; k < N; ++k)
    local[k >> 6] |= static_cast<uint64_t>(bits.m[perm(k)] & 1) << (k & 63);
  for (int w = 0; w < WORDS; ++w) words[w] = local[w];
}

}  // namespace blk
}  // namespace BAND_NS
