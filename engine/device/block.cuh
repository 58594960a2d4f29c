// The block interface: block-wide building blocks of the search kernel, written once for both
// devices. The only place that touches threadIdx, __syncthreads and warp shuffles.
//
// A band has N positions per weight row, T threads per block and P = N / T planes (band.h).
// Position q = p * T + t belongs to thread t, plane p; it holds variable var_of(q) = t * P + p,
// so thread t owns the variables t * P .. t * P + P - 1.
//
// GPU: every thread keeps its P positions in registers (the gains of planes beyond the eighth
// in shared memory from P = 12 on, Gains); reductions use warp shuffles and static shared
// memory, and every collective below must be reached by all threads of the block.
// CPU: one host thread runs the whole block; per-position state is one array of N values, a
// "thread's positions" are all N positions in one contiguous loop (so it vectorises), and the
// collectives are the identity or plain loops.
// The SIMT build compiles the GPU branch for the CPU device (VEXA_GPU without nvcc, sys.cuh):
// every GPU thread a fiber, so that the GPU branch runs and is tested without a GPU.
#pragma once

#include <cstdint>

#include "../band.h"
#include "sys.cuh"

// Block-shared storage: static __shared__ on a GPU, a local of the running block in the CPU
// build (one host thread per block, so a local is private to the block).
#ifdef VEXA_GPU
#define VEXA_SHARED(type, name) __shared__ type name
#else
#define VEXA_SHARED(type, name) type name
#endif

namespace BAND_NS {
namespace blk {

#ifdef VEXA_GPU
constexpr int LANES = P;  // values per thread
constexpr bool ADDRESSABLE = false;  // lanes live in registers: no indexing by a variable
// Planes that passes visit unrolled (with the gains in registers, Gains below); the others
// sit in shared memory and a rolled loop visits them.
constexpr int REG_PLANES = P <= 10 ? P : 8;
constexpr int SHARED_PLANES = P - REG_PLANES;
#else
constexpr int LANES = N;
constexpr bool ADDRESSABLE = true;  // one thread's lanes are arrays: any position is indexable
#endif

// GPU: every inlined copy of a pass over the planes competes for the same 64 registers, so the
// search keeps one copy per kind of pass. CPU: passes are specialised where that is faster.
#ifdef VEXA_GPU
constexpr bool FEW_COPIES = true;
#else
constexpr bool FEW_COPIES = false;
#endif

// Variable held by position q, and position of variable k (the weight rows' column order).
__device__ __forceinline__ constexpr int var_of(int q) { return (q % T) * P + q / T; }
__device__ __forceinline__ constexpr int pos_of(int k) { return (k % P) * T + k / P; }

#ifdef VEXA_GPU
// The calling thread's index, recomputed where it is used: derived per-position values
// (positions, addresses, hashes) are then recomputed in every pass from one register instead
// of being kept in P registers each across the whole search.
__device__ __forceinline__ int thread_opaque() {
  return static_cast<int>(vexa_sys::opaque(static_cast<uint32_t>(threadIdx.x)));
}
#endif

// var_of(q) in a loop over positions: the CPU build reads it from a table, one vector load in
// place of the index arithmetic.
#ifndef VEXA_GPU
struct VarTable {
  alignas(64) int32_t v[N];
  constexpr VarTable() : v() {
    for (int q = 0; q < N; ++q) v[q] = var_of(q);
  }
};
inline constexpr VarTable VARS{};
#endif
__device__ __forceinline__ int var_at(int q) {
#ifdef VEXA_GPU
  return var_of(q);
#else
  return VARS.v[q];
#endif
}

// Calls f(q, i) for each of the calling thread's positions q, where i indexes that position in
// a Lanes of this thread. Positions come in increasing order.
template <class F>
__device__ __forceinline__ void for_positions(F f) {
#ifdef VEXA_GPU
  const int t = thread_opaque();
  VEXA_UNROLLED
  for (int p = 0; p < REG_PLANES; ++p) f(p * T + t, p);
  VEXA_ROLLED
  for (int p = REG_PLANES; p < P; ++p) {
    __builtin_assume(p >= REG_PLANES);  // Gains reads shared memory here, never its registers
    f(p * T + t, p);
  }
#else
  for (int q = 0; q < N; ++q) f(q, q);
#endif
}

// Calls f(i) in the thread that holds position q, i indexing q in that thread's Lanes (any
// thread may call it with any q; the others do nothing). On a GPU the lane index is a constant
// in each unrolled branch, so lanes in registers stay in registers.
template <class F>
__device__ __forceinline__ void at_position(int q, F f) {
#ifdef VEXA_GPU
  if (q % T != thread_opaque()) return;
  const int plane = q / T;
  VEXA_UNROLLED
  for (int p = 0; p < REG_PLANES; ++p)
    if (plane == p) f(p);
  if constexpr (REG_PLANES < P)
    if (plane >= REG_PLANES) f(plane);
#else
  f(q);
#endif
}

// Per-position values of the calling thread, indexed by the i of for_positions.
template <class V>
struct Lanes {
  alignas(64) V v[LANES];
  __device__ __forceinline__ V& operator[](int i) { return v[i]; }
  __device__ __forceinline__ const V& operator[](int i) const { return v[i]; }
};

// A thread's gains, the search's one per-position int32 value. CPU: a Lanes. GPU: in registers
// up to 10 planes; beyond that the first REG_PLANES planes in registers and the rest in static
// shared memory (one row of T values per plane, so a warp's accesses hit distinct banks),
// visited by a rolled loop: 64 registers per thread hold neither 16 gains next to a pass's
// working values nor 16 unrolled copies of a pass.
#ifdef VEXA_GPU
__shared__ int32_t shared_gains[SHARED_PLANES > 0 ? SHARED_PLANES : 1][T];

struct Gains {
  int32_t reg[REG_PLANES];
  // i is a constant below REG_PLANES or the rolled loop's index from REG_PLANES on, so the
  // choice folds away and reg is never indexed by a variable.
  __device__ __forceinline__ int32_t& operator[](int i) {
    return i < REG_PLANES ? reg[i] : shared_gains[i - REG_PLANES][threadIdx.x];
  }
  __device__ __forceinline__ const int32_t& operator[](int i) const {
    return i < REG_PLANES ? reg[i] : shared_gains[i - REG_PLANES][threadIdx.x];
  }
};
#else
using Gains = Lanes<int32_t>;
#endif

// One bit per position: a word of P bits in a register on a GPU, an array of 0 / -1 masks on
// the CPU (a mask is what the vectorised loops combine with).
struct LaneBits {
#ifdef VEXA_GPU
  uint32_t bits;
  __device__ __forceinline__ int32_t mask(int i) const {
    return -static_cast<int32_t>((bits >> i) & 1u);
  }
  __device__ __forceinline__ void flip_if(int i, bool c) { bits ^= static_cast<uint32_t>(c) << i; }
  __device__ __forceinline__ void set_if(int i, bool c) { bits |= static_cast<uint32_t>(c) << i; }
  __device__ __forceinline__ void clear_if(int i, bool c) { bits &= ~(static_cast<uint32_t>(c) << i); }
  // Changes the bit of position q (any thread may call it; only q's owner changes).
  __device__ __forceinline__ void flip_at(int q) { bits ^= owned(q); }
  __device__ __forceinline__ void set_at(int q) { bits |= owned(q); }
  __device__ __forceinline__ void clear_at(int q) { bits &= ~owned(q); }
  __device__ __forceinline__ uint32_t owned(int q) const {
    return q % T == static_cast<int>(threadIdx.x) ? 1u << (q / T) : 0u;
  }
#else
  alignas(64) int32_t m[N];
  __forceinline__ int32_t mask(int i) const { return m[i]; }
  __forceinline__ void flip_if(int i, bool c) { m[i] ^= -static_cast<int32_t>(c); }
  __forceinline__ void set_if(int i, bool c) { m[i] |= -static_cast<int32_t>(c); }
  __forceinline__ void clear_if(int i, bool c) { m[i] &= ~-static_cast<int32_t>(c); }
  __forceinline__ void flip_at(int q) { m[q] = ~m[q]; }
  __forceinline__ void set_at(int q) { m[q] = -1; }
  __forceinline__ void clear_at(int q) { m[q] = 0; }
#endif
};

// bits, as a value whose masks a pass computes afresh: on a GPU a copy whose word the compiler
// cannot see through, so that it does not keep one pass's masks in registers for the next; on
// the CPU the bits themselves.
#ifdef VEXA_GPU
__device__ __forceinline__ LaneBits fresh(const LaneBits& b) {
  LaneBits c;
  c.bits = vexa_sys::opaque(b.bits);
  return c;
}
#else
__forceinline__ const LaneBits& fresh(const LaneBits& b) { return b; }
#endif

// Calls f(i) for i = 0 .. count - 1, the indices spread over the block's threads.
template <class F>
__device__ __forceinline__ void for_strided(int count, F f) {
#ifdef VEXA_GPU
  for (int i = threadIdx.x; i < count; i += T) f(i);
#else
  for (int i = 0; i < count; ++i) f(i);
#endif
}

// Barrier of the block (no-op on the CPU).
__device__ __forceinline__ void sync() {
#ifdef VEXA_GPU
  __syncthreads();
#endif
}

// Runs f once per block; everything f wrote is visible to all threads afterwards.
template <class F>
__device__ __forceinline__ void leader(F f) {
#ifdef VEXA_GPU
  __syncthreads();
  if (threadIdx.x == 0) f();
  __syncthreads();
#else
  f();
#endif
}

// Reduction keys: a priority of at most 47 bits above a 16-bit position, as a non-negative
// int64 (signed 64-bit minima vectorise on the CPU). The smallest key wins, so equal
// priorities go to the lowest position; NO_KEY is above every other key.
using Key = int64_t;
constexpr Key NO_KEY = INT64_MAX;
__device__ __forceinline__ Key position_key(uint64_t priority, int q) {
  return static_cast<Key>(priority << 16 | static_cast<uint64_t>(q));
}
__device__ __forceinline__ int key_position(Key key) { return static_cast<int>(key & 0xFFFF); }
__device__ __forceinline__ Key min_key(Key a, Key b) { return a < b ? a : b; }

#ifdef VEXA_GPU
namespace detail {
constexpr int WARPS = T / 32;
static_assert(T % 32 == 0 && WARPS <= 32, "whole warps, at most 32");

__device__ __forceinline__ Key warp_min(Key v) {
  VEXA_UNROLLED
  for (int o = 16; o > 0; o >>= 1) v = min_key(v, __shfl_xor_sync(0xffffffffu, static_cast<long long>(v), o));
  return v;
}

__device__ __forceinline__ int64_t warp_sum(int64_t v) {
  VEXA_UNROLLED
  for (int o = 16; o > 0; o >>= 1) v += __shfl_xor_sync(0xffffffffu, static_cast<long long>(v), o);
  return v;
}
}  // namespace detail
#endif

// Smallest key over the block, given each thread's smallest key over its positions; the
// result is the same in every thread.
__device__ __forceinline__ Key argmin(Key key) {
#ifdef VEXA_GPU
  VEXA_SHARED(Key, part[detail::WARPS]);
  const int lane = threadIdx.x & 31, warp = threadIdx.x >> 5;
  key = detail::warp_min(key);
  if (lane == 0) part[warp] = key;
  __syncthreads();
  key = detail::warp_min(lane < detail::WARPS ? part[lane] : NO_KEY);
  __syncthreads();
  return key;
#else
  return key;
#endif
}

// Streaming a row of the weight matrix through a pass on the CPU (a row rarely sits in the
// cache; at N = 16384 reading it is most of a flip). The hardware prefetcher stops at every
// 4 KiB page: will_stream touches the start of every page of the row, so that all pages stream
// at once, and on long rows each page's step of the pass also requests every line of the page
// STREAM_LEAD further on (stream_ahead), so that the lines the prefetcher has not reached yet
// are on their way before the pass needs them.
constexpr int STREAM_PAGE = 1024;  // int32 values per 4 KiB
constexpr int STREAM_LEAD = 4;

// Hint that a pass is about to read row[0 .. N) in order.
__device__ __forceinline__ void will_stream(const int32_t* row) {
#ifdef VEXA_GPU
  (void)row;
#else
  for (int i = 0; i < N; i += STREAM_PAGE) {
    __builtin_prefetch(row + i);
    __builtin_prefetch(row + i + 16);
  }
#endif
}

#ifndef VEXA_GPU
namespace detail {
// Requests the page of row that lies STREAM_LEAD pages beyond position q (no-op when row is
// null or the row ends first).
__forceinline__ void stream_ahead(const int32_t* row, int q) {
  const int at = q + STREAM_LEAD * STREAM_PAGE;
  if (row == nullptr || at >= N) return;
  for (int i = 0; i < STREAM_PAGE; i += 16) __builtin_prefetch(row + at + i);
}
}  // namespace detail
#endif

// Ranks for min_position: smaller is better; NO_RANK marks a position that must not win.
constexpr uint32_t NO_RANK = 0xFFFFFFFFu;

// The first k < count with r[k] == v (count when none), as a minimum: the loop vectorises on
// the CPU, and has no exit that depends on the data (a mispredicted branch every call).
__device__ __forceinline__ int first_index(const uint32_t* r, uint32_t v, int count) {
  int at = count;
VEXA_VECTOR_LOOP
  for (int k = 0; k < count; ++k) {
    const int here = r[k] == v ? k : count;
    at = here < at ? here : at;
  }
  return at;
}

#ifndef VEXA_GPU
// CPU: the smallest of ranks[lo .. hi) (NO_RANK for an empty range).
__forceinline__ uint32_t range_min(const uint32_t* ranks, int lo, int hi) {
  uint32_t m = NO_RANK;
  for (int q = lo; q < hi; ++q) m = ranks[q] < m ? ranks[q] : m;
  return m;
}

namespace detail {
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

constexpr int CHUNK = 64;  // a chunk's minimum takes a few vector instructions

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

// CPU: min_position that leaves every position's rank in ranks, for another look at them
// (range_min, first_index; kept_min_position once some of them are set to NO_RANK).
template <class F>
__forceinline__ int min_position_kept(F rank, uint32_t* ranks, const int32_t* streamed) {
  const uint32_t low = detail::rank_all(rank, ranks, streamed);
  return low == NO_RANK ? -1 : detail::first_of(ranks, low);
}

// CPU: the lowest position of the smallest of the N ranks, or -1 when every rank is NO_RANK.
__forceinline__ int kept_min_position(const uint32_t* ranks) {
  const uint32_t low = range_min(ranks, 0, N);
  return low == NO_RANK ? -1 : detail::first_of(ranks, low);
}

// CPU: min_position_deferred's choice from the N ranks of a pass, low the smallest of them.
template <class G>
__forceinline__ int deferred_choice(const uint32_t* ranks, uint32_t low, G deferred,
                                    uint32_t below) {
  if (low == NO_RANK) return -1;
  if (low >= below) return detail::first_of(ranks, low);
  uint32_t best = NO_RANK;
  int at = -1;
  for (int c = 0; c < N; c += detail::CHUNK) {
    if (detail::chunk_min(ranks + c) >= below) continue;
    // A whole chunk at once, so that the loop vectorises when most positions are deferred.
    uint32_t r[detail::CHUNK];
    for (int k = 0; k < detail::CHUNK; ++k)
      r[k] = ranks[c + k] < below ? deferred(c + k) : NO_RANK;
    const uint32_t m = detail::chunk_min(r);
    if (m < best) best = m, at = c + first_index(r, m, detail::CHUNK);
  }
  return at;
}

// CPU: min_position_deferred that leaves every position's rank, deferred ones as rank gave
// them, in ranks (for deferred_choice once some of them are set to NO_RANK).
template <class F, class G>
__forceinline__ int min_position_deferred_kept(F rank, G deferred, uint32_t below,
                                               uint32_t* ranks, const int32_t* streamed) {
  return deferred_choice(ranks, detail::rank_all(rank, ranks, streamed), deferred, below);
}
#endif

// Calls rank(q, i) once for each of the calling thread's positions, in order (rank may also
// update the position's lanes), and returns in every thread the lowest position whose rank is
// the smallest of the block, or -1 when every rank is NO_RANK. The CPU build keeps the ranks
// 32 bits wide so that the loop vectorises, then finds the first position with the minimum.
// streamed: a row that rank reads (will_stream), or null.
template <class F>
__device__ __forceinline__ int min_position(F rank, const int32_t* streamed = nullptr) {
#ifdef VEXA_GPU
  // The thread's minimum in 32 bits (its positions increase with the plane, so the first
  // position of the smallest rank wins), then one 64-bit key per thread for the block.
  uint32_t low = NO_RANK;
  int at = 0;
  for_positions([&](int q, int i) {
    const uint32_t r = rank(q, i);
    at = r < low ? q : at;
    low = r < low ? r : low;
  });
  (void)streamed;
  const Key best = argmin(position_key(low, at));
  return static_cast<uint64_t>(best) >> 16 == NO_RANK ? -1 : key_position(best);
#else
  alignas(64) uint32_t ranks[N];
  return min_position_kept(rank, ranks, streamed);
#endif
}

// min_position where rank may give any rank below `below` to a position whose true rank is
// dear to compute; deferred(q) (below every rank from `below` on) gives that rank. The CPU build
// computes it for the deferred positions only, and only when one of them wins: it pays where
// deferred positions are few, as improving moves are near a local minimum. A GPU ranks in place.
template <class F, class G>
__device__ __forceinline__ int min_position_deferred(F rank, G deferred, uint32_t below,
                                                     const int32_t* streamed = nullptr) {
#ifdef VEXA_GPU
  (void)streamed;
  return min_position([&](int q, int i) {
    const uint32_t r = rank(q, i);
    return r < below ? deferred(q) : r;
  });
#else
  alignas(64) uint32_t ranks[N];
  return min_position_deferred_kept(rank, deferred, below, ranks, streamed);
#endif
}

// Sum over the block of each thread's value; the same in every thread.
__device__ __forceinline__ int64_t sum(int64_t v) {
#ifdef VEXA_GPU
  VEXA_SHARED(int64_t, part[detail::WARPS]);
  const int t = thread_opaque(), lane = t & 31, warp = t >> 5;  // not kept between sums
  v = detail::warp_sum(v);
  if (lane == 0) part[warp] = v;
  __syncthreads();
  v = detail::warp_sum(lane < detail::WARPS ? part[lane] : 0);
  __syncthreads();
  return v;
#else
  return v;
#endif
}

// True in every thread when c is true in any thread.
__device__ __forceinline__ bool any(bool c) {
#ifdef VEXA_GPU
  return __syncthreads_or(c) != 0;
#else
  return c;
#endif
}

// Gain at position q (held by one thread), the same in every thread.
__device__ __forceinline__ int32_t value_at(const Gains& lanes, int q) {
#ifdef VEXA_GPU
  VEXA_SHARED(int32_t, slot);
  __syncthreads();
  const int t = thread_opaque();
  VEXA_UNROLLED
  for (int p = 0; p < REG_PLANES; ++p)  // constant lane indices keep lanes in registers
    if (q == p * T + t) slot = lanes[p];
  if constexpr (SHARED_PLANES > 0)
    if (q / T >= REG_PLANES && q % T == t) slot = lanes[q / T];
  __syncthreads();
  return slot;
#else
  return lanes[q];
#endif
}

// Mask (0 or -1) of bits at position q, the same in every thread.
__device__ __forceinline__ int32_t mask_at(const LaneBits& bits, int q) {
#ifdef VEXA_GPU
  return any(q % T == static_cast<int>(threadIdx.x) && bits.mask(q / T)) ? -1 : 0;
#else
  return bits.mask(q);
#endif
}

// Column sums of selected rows: for each of the thread's positions q, done(q, i, s) with
// s = the sum of row(r)[q] over r = 0 .. count - 1 (accumulated as Acc, passed as int64),
// skipping rows for which row(r) is null. row(r) must give the same answer in every thread. A
// GPU thread sums one position at a time (one accumulator in registers); the CPU adds whole
// rows, which stream through memory (twice as many values per instruction with an int32 Acc).
template <class Acc, class Row, class Done>
__device__ __forceinline__ void column_sums(int count, Row row, Done done) {
#ifdef VEXA_GPU
  for_positions([&](int q, int i) {
    Acc s = 0;
    for (int r = 0; r < count; ++r) {
      const int32_t* line = row(r);
      if (line) s += line[q];
    }
    done(q, i, s);
  });
#else
  Lanes<Acc> acc;
  for (int q = 0; q < N; ++q) acc[q] = 0;
  for (int r = 0; r < count; ++r) {
    const int32_t* line = row(r);
    if (!line) continue;
    for (int q = 0; q < N; ++q) acc[q] += line[q];
  }
  for (int q = 0; q < N; ++q) done(q, q, acc[q]);
#endif
}

// Calls put(q, slot) for each of the block's positions q where keep(q) holds, with distinct
// slots 0, 1, 2, ...; returns the count (the same in every thread). The CPU puts the positions
// in increasing order; on a GPU their order is arbitrary.
template <class Keep, class Put>
__device__ __forceinline__ int compact(Keep keep, Put put) {
#ifdef VEXA_GPU
  VEXA_SHARED(int32_t, next);
  leader([&] { next = 0; });
  for_positions([&](int q, int) {
    if (keep(q)) put(q, vexa_sys::atomic_add(&next, 1));
  });
  __syncthreads();
  const int count = next;
  __syncthreads();
  return count;
#else
  int count = 0;
  for (int q = 0; q < N; ++q)
    if (keep(q)) put(q, count++);
  return count;
#endif
}

// Loads bits from a bit vector of N bits (variable k in bit k % 64 of word k / 64) that the
// host may have written while the kernel ran; words are read as volatile.
__device__ __forceinline__ void load_bits(LaneBits& bits, const uint64_t* words) {
#ifdef VEXA_GPU
  const int first = thread_opaque() * P, w0 = first >> 6, s = first & 63;
  uint64_t lo = vexa_sys::load_volatile(words + w0) >> s;
  if (s + P > 64) lo |= vexa_sys::load_volatile(words + w0 + 1) << (64 - s);
  bits.bits = static_cast<uint32_t>(lo) & ((1u << P) - 1u);
#else
  uint64_t local[WORDS];
  for (int w = 0; w < WORDS; ++w) local[w] = vexa_sys::load_volatile(words + w);
  for (int q = 0; q < N; ++q) {
    const int k = var_of(q);
    bits.m[q] = -static_cast<int32_t>((local[k >> 6] >> (k & 63)) & 1u);
  }
#endif
}

// Stores bits into a bit vector of N bits in device memory with plain stores; the caller fences
// before publishing it. scratch: WORDS block-shared words that a GPU assembles the vector in
// (their content is lost).
__device__ __forceinline__ void store_bits(const LaneBits& bits, uint64_t* words,
                                           uint64_t* scratch) {
#ifdef VEXA_GPU
  // The thread's addresses in scratch are recomputed at each store rather than kept in
  // registers from one search to the next.
  const int t = thread_opaque();
  uint32_t* half = reinterpret_cast<uint32_t*>(scratch);
  for (int i = t; i < N / 32; i += T) half[i] = 0;
  __syncthreads();
  const int first = t * P, h0 = first >> 5, s = first & 31;
  const uint32_t mine = bits.bits & ((1u << P) - 1u);
  if (mine) {
    atomicOr(&half[h0], mine << s);
    if (s + P > 32) atomicOr(&half[h0 + 1], mine >> (32 - s));
  }
  __syncthreads();
  for (int w = t; w < WORDS; w += T)
    words[w] = static_cast<uint64_t>(half[2 * w]) | static_cast<uint64_t>(half[2 * w + 1]) << 32;
  __syncthreads();
#else
  (void)scratch;
  uint64_t local[WORDS] = {};
  for (int k = 0; k < N; ++k)
    local[k >> 6] |= static_cast<uint64_t>(bits.m[pos_of(k)] & 1) << (k & 63);
  for (int w = 0; w < WORDS; ++w) words[w] = local[w];
#endif
}

}  // namespace blk
}  // namespace BAND_NS
