// The GPU's block interface (block.cuh): every thread keeps its P positions in registers (the
// gains of planes beyond the eighth in shared memory from P = 12 on, Gains); reductions use
// warp shuffles and static shared memory. nvcc compiles it, and the SIMT build, where every GPU
// thread is a fiber of the CPU device (sys.cuh), so that it runs and is tested without a GPU.
// Included by block.cuh only, after the vocabulary both variants share.
#pragma once

#include <cstdint>

#include "../sys.cuh"
#include "engine/band.h"

// Block-shared storage: static __shared__.
#define VEXA_SHARED(type, name) __shared__ type name

namespace BAND_NS {
namespace blk {

constexpr int LANES = P;  // values per thread, in registers: never indexed by a variable

// Planes that passes visit unrolled (with the gains in registers, Gains below); the others
// sit in shared memory and a rolled loop visits them.
constexpr int REG_PLANES = P <= 10 ? P : 8;
constexpr int SHARED_PLANES = P - REG_PLANES;

template <class V>
using Lanes = LaneArray<V, LANES>;

// The calling thread's index, recomputed where it is used: derived per-position values
// (positions, addresses, hashes) are then recomputed in every pass from one register instead
// of being kept in P registers each across the whole search.
__device__ __forceinline__ int thread_opaque() {
  return static_cast<int>(vexa_sys::opaque(static_cast<uint32_t>(threadIdx.x)));
}

// var_of(q) in a loop over positions.
__device__ __forceinline__ int var_at(int q) { return var_of(q); }

template <class F>
__device__ __forceinline__ void for_positions(F f) {
  const int t = thread_opaque();
  VEXA_UNROLLED
  for (int p = 0; p < REG_PLANES; ++p) f(p * T + t, p);
  VEXA_ROLLED
  for (int p = REG_PLANES; p < P; ++p) {
    __builtin_assume(p >= REG_PLANES);  // Gains reads shared memory here, never its registers
    f(p * T + t, p);
  }
}

// The lane index is a constant in each unrolled branch, so lanes in registers stay in
// registers.
template <class F>
__device__ __forceinline__ void at_position(int q, F f) {
  if (q % T != thread_opaque()) return;
  const int plane = q / T;
  VEXA_UNROLLED
  for (int p = 0; p < REG_PLANES; ++p)
    if (plane == p) f(p);
  if constexpr (REG_PLANES < P)
    if (plane >= REG_PLANES) f(plane);
}

// Up to 10 planes in registers; beyond that the first REG_PLANES planes in registers and the
// rest in static shared memory (one row of T values per plane, so a warp's accesses hit
// distinct banks), visited by a rolled loop: 64 registers per thread hold neither 16 gains next
// to a pass's working values nor 16 unrolled copies of a pass.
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

// A word of P bits in a register.
struct LaneBits {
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
};

// A copy whose word the compiler cannot see through, so that it does not keep one pass's masks
// in registers for the next.
__device__ __forceinline__ LaneBits fresh(const LaneBits& b) {
  LaneBits c;
  c.bits = vexa_sys::opaque(b.bits);
  return c;
}

template <class F>
__device__ __forceinline__ void for_strided(int count, F f) {
  for (int i = threadIdx.x; i < count; i += T) f(i);
}

__device__ __forceinline__ void sync() { __syncthreads(); }

template <class F>
__device__ __forceinline__ void leader(F f) {
  __syncthreads();
  if (threadIdx.x == 0) f();
  __syncthreads();
}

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

__device__ __forceinline__ Key argmin(Key key) {
  VEXA_SHARED(Key, part[detail::WARPS]);
  const int lane = threadIdx.x & 31, warp = threadIdx.x >> 5;
  key = detail::warp_min(key);
  if (lane == 0) part[warp] = key;
  __syncthreads();
  key = detail::warp_min(lane < detail::WARPS ? part[lane] : NO_KEY);
  __syncthreads();
  return key;
}

__device__ __forceinline__ void will_stream(const int32_t* row) { (void)row; }

// The thread's minimum in 32 bits (its positions increase with the plane, so the first
// position of the smallest rank wins), then one 64-bit key per thread for the block.
template <class F>
__device__ __forceinline__ int min_position(F rank, const int32_t* streamed = nullptr) {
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
}

// Ranks in place: every deferred rank is computed in the pass.
template <class F, class G>
__device__ __forceinline__ int min_position_deferred(F rank, G deferred, uint32_t below,
                                                     const int32_t* streamed = nullptr) {
  (void)streamed;
  return min_position([&](int q, int i) {
    const uint32_t r = rank(q, i);
    return r < below ? deferred(q) : r;
  });
}

__device__ __forceinline__ int64_t sum(int64_t v) {
  VEXA_SHARED(int64_t, part[detail::WARPS]);
  const int t = thread_opaque(), lane = t & 31, warp = t >> 5;  // not kept between sums
  v = detail::warp_sum(v);
  if (lane == 0) part[warp] = v;
  __syncthreads();
  v = detail::warp_sum(lane < detail::WARPS ? part[lane] : 0);
  __syncthreads();
  return v;
}

__device__ __forceinline__ bool any(bool c) { return __syncthreads_or(c) != 0; }

__device__ __forceinline__ int32_t value_at(const Gains& lanes, int q) {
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
}

__device__ __forceinline__ int32_t mask_at(const LaneBits& bits, int q) {
  return any(q % T == static_cast<int>(threadIdx.x) && bits.mask(q / T)) ? -1 : 0;
}

// A thread sums one position at a time (one accumulator in registers).
template <class Acc, class Row, class Done>
__device__ __forceinline__ void column_sums(int count, Row row, Done done) {
  for_positions([&](int q, int i) {
    Acc s = 0;
    for (int r = 0; r < count; ++r) {
      const int32_t* line = row(r);
      if (line) s += line[q];
    }
    done(q, i, s);
  });
}

// A thread gathers its own positions' rows: for position q, the sum of W(var(q), j) over the
// set variables j != var(q) below n. Rolled: a row holds a few nonzeros, and an unrolled copy
// per plane costs registers.
template <class Rows>
__device__ __forceinline__ int64_t sparse_field(const Rows& rows, const uint64_t* words, int q,
                                                int n) {
  const int k = var_at(q);
  if (k >= n) return 0;
  int64_t h = 0;
  const uint32_t end = rows.start[k + 1];
VEXA_ROLLED
  for (uint32_t e = rows.start[k]; e < end; ++e) {
    const int j = var_at(rows.col[e]);
    // A mask, not a branch: the bits of a start are as good as random.
    const int64_t set = -static_cast<int64_t>((words[j >> 6] >> (j & 63)) & 1u);
    h += rows.val[e] & set;
  }
  return h;
}

template <class Acc, class Rows, class Done>
__device__ __forceinline__ void sparse_column_sums(const Rows& rows, const uint64_t* words, int n,
                                                   Done done) {
  for_positions(
      [&](int q, int i) VEXA_INLINE { done(q, i, sparse_field(rows, words, q, n)); });
}

// The positions come in an arbitrary order.
template <class Keep, class Put>
__device__ __forceinline__ int compact(Keep keep, Put put) {
  VEXA_SHARED(int32_t, next);
  leader([&] { next = 0; });
  for_positions([&](int q, int) {
    if (keep(q)) put(q, vexa_sys::atomic_add(&next, 1));
  });
  __syncthreads();
  const int count = next;
  __syncthreads();
  return count;
}

__device__ __forceinline__ void load_bits(LaneBits& bits, const uint64_t* words) {
  const int first = thread_opaque() * P, w0 = first >> 6, s = first & 63;
  uint64_t lo = vexa_sys::load_volatile(words + w0) >> s;
  if (s + P > 64) lo |= vexa_sys::load_volatile(words + w0 + 1) << (64 - s);
  bits.bits = static_cast<uint32_t>(lo) & ((1u << P) - 1u);
}

// The vector is assembled in scratch (WORDS block-shared words, whose content is lost); the
// thread's addresses there are recomputed at each store rather than kept in registers from one
// search to the next.
__device__ __forceinline__ void store_bits(const LaneBits& bits, uint64_t* words,
                                           uint64_t* scratch) {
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
}

}  // namespace blk
}  // namespace BAND_NS
