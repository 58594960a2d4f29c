// The block interface: block-wide building blocks of the search kernel, one interface that each
// device serves with a variant of its own, chosen here and nowhere else: gpu/block.cuh (nvcc, and
// the SIMT build's fibers) or cpu/block.cuh (one host thread runs a whole block). The variants
// are the only places that touch threadIdx, __syncthreads and warp shuffles.
//
// A band has N positions per weight row, T threads per block and P = N / T planes (band.h).
// Position q = p * T + t belongs to thread t, plane p; it holds variable var_of(q) = t * P + p,
// so thread t owns the variables t * P .. t * P + P - 1.
//
// What every variant provides in namespace blk. A collective (marked *) must be reached by every
// thread of the block; a result "in every thread" is the same in all of them.
//   LANES, Lanes<V>       per-position values of the calling thread (P on a GPU, N on the CPU),
//                         indexed by the i of for_positions
//   Gains                 the search's one per-position int32 value: a Lanes, or registers and
//                         shared planes on a GPU
//   LaneBits              one bit per position: mask(i) as 0 / -1, flip_if, set_if, clear_if by
//                         lane; flip_at, set_at, clear_at by position (any thread may call them,
//                         only the owner changes); fresh(bits), a value whose masks a pass
//                         computes afresh rather than keeping another pass's
//   var_at(q)             var_of(q) in a loop over positions
//   for_positions(f)      f(q, i) for each of the calling thread's positions q, in increasing
//                         order
//   at_position(q, f)     f(i) in the thread that holds position q (any thread may call it with
//                         any q; the others do nothing)
//   for_strided(count, f) f(i) for i = 0 .. count - 1, spread over the block's threads
//   sync()*, leader(f)*   a barrier; f run once per block, everything it wrote visible to every
//                         thread afterwards
//   argmin(key)*          the smallest key over the block, given each thread's smallest
//   sum(v)*, any(c)*      the sum of each thread's value; whether c holds in any thread
//   min_position(rank, streamed)*
//                         calls rank(q, i) once for each of the thread's positions, in order
//                         (rank may update the position's lanes), and returns in every thread
//                         the lowest position of the block's smallest rank, or -1 when every
//                         rank is NO_RANK; streamed: a row that rank reads (will_stream), or null
//   min_position_deferred(rank, deferred, below, streamed)*
//                         min_position where rank may give any rank below `below` to a position
//                         whose true rank, deferred(q) (below every rank from `below` on), is
//                         dear to compute
//   value_at(gains, q)*, mask_at(bits, q)*
//                         position q's gain or mask, in every thread
//   column_sums<Acc>(count, row, done)*
//                         for each of the thread's positions q, done(q, i, s) with s the sum of
//                         row(r)[q] over r < count (as Acc, passed as int64), skipping rows for
//                         which row(r), the same in every thread, is null
//   sparse_column_sums<Acc>(rows, words, n, done)*
//                         for each of the thread's positions q, done(q, i, h) with h the sum of
//                         W(var(q), j) over the variables j != var(q) set in words (bits at or
//                         beyond n clear), from an index of the rows' nonzeros (SparseRows:
//                         row k's entries start[k] .. start[k + 1] - 1, positions col, weights
//                         val)
//   compact(keep, put)*   put(q, slot) for each position q where keep(q) holds, with distinct
//                         slots 0, 1, ...; returns the count in every thread
//   load_bits(bits, words)*
//                         bits from a bit vector of N bits (variable k in bit k % 64 of word
//                         k / 64) that the host may write while the kernel runs (read volatile)
//   store_bits(bits, words, scratch)*
//                         bits into such a vector with plain stores (the caller fences before
//                         publishing it); scratch: WORDS block-shared words, their content lost
//   will_stream(row)      a hint that a pass is about to read row[0 .. N) in order
// The CPU's variant also keeps a pass's ranks for another look (min_position_kept and the
// functions that read kept ranks), which only the CPU's search parts use (search_parts.cuh).
#pragma once

#include <cstdint>

#include "engine/band.h"
#include "sys.cuh"

namespace BAND_NS {
namespace blk {

// COUNT values of one thread, 64-byte aligned (Lanes of each variant).
template <class V, int COUNT>
struct LaneArray {
  alignas(64) V v[COUNT];
  __device__ __forceinline__ V& operator[](int i) { return v[i]; }
  __device__ __forceinline__ const V& operator[](int i) const { return v[i]; }
};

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

// Ranks for min_position: smaller is better; NO_RANK marks a position that must not win.
constexpr uint32_t NO_RANK = 0xFFFFFFFFu;

}  // namespace blk
}  // namespace BAND_NS

#ifdef VEXA_GPU
#include "gpu/block.cuh"
#else
#include "cpu/block.cuh"
#endif
