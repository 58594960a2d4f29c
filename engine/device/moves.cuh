// One-flip passes, which both devices run: the fused pass that applies the previous flip to
// every gain and, in the same sweep over the positions, ranks every position for the next flip
// under one of the move rules' rankings (rules.cuh); the flip applied alone, checked for
// overflow; and the flip applied through the index of sparse rows. Which ranking a rule's pass
// uses, and how a pass ends, each device chooses (search_parts.cuh).
#pragma once

#include <cstdint>

#include "block.cuh"
#include "engine/band.h"
#include "rules.cuh"
#include "search_state.cuh"
#include "sparse_rows.cuh"
#include "sys.cuh"

namespace BAND_NS {

// The flipped variable's own bits: its bit, and the tabu marks it sets and releases.
__device__ __forceinline__ void flip_bits(SearchState& s, const Flip& f) {
  s.x.flip_at(f.q);
  if (f.released >= 0) s.tabu.clear_at(f.released);
  if (f.mark) s.tabu.set_at(f.q);
}

// The change of the gain at position q by flipping f, whose row entry there is r:
// (1 - 2 x_q) (1 - 2 x_k) W(q, k), + when both bits agree (x_k is already flipped, and
// position f.q itself takes the negated gain instead).
__device__ __forceinline__ int32_t gain_delta(int32_t r, int32_t xmask, const Flip& f) {
  const int32_t m = xmask ^ f.xmask;
  return static_cast<int32_t>((static_cast<uint32_t>(r) ^ m) - m);
}

// Applies flip f to the bits, the tabu marks and every gain, folding into s.overflow whether a
// gain update left the int32 range. A pass of its own, for matrices whose gains may overflow:
// the checks then stay out of the ranking pass, which keeps one fused pass lean.
__device__ __forceinline__ void apply_checked(SearchState& s, const Flip& f) {
  flip_bits(s, f);
  const int32_t* __restrict__ row = f.row;
  int32_t overflow = 0;
  blk::for_positions([&](int q, int i) VEXA_INLINE {
    const int32_t g = s.gain[i];
    const int32_t r = row[q];
    const int32_t delta = gain_delta(r, s.x.mask(i), f);
    const int32_t moved = static_cast<int32_t>(static_cast<uint32_t>(g) + delta);
    const int32_t negated = static_cast<int32_t>(0u - static_cast<uint32_t>(g));
    const bool self = q == f.q;
    // A sum leaving int32 (operands agree in sign, the result does not), a weight whose
    // negation is not an int32, or negating INT32_MIN.
    const int32_t wide = ((g ^ moved) & (delta ^ moved)) | -static_cast<int32_t>(r == INT32_MIN);
    overflow |= self ? g & negated : wide;
    s.gain[i] = self ? negated : moved;
  });
  s.overflow |= blk::any(overflow < 0) ? -1 : 0;
}

// Applies flip f through the index of sparse rows: the bits and tabu marks, the flipped
// gain and the gains of the row's nonzeros only, each update checked for overflow when
// CHECKED. touched(q, before, after) is called for every other gain that changed (the CPU's
// move choice follows them).
template <bool CHECKED, class Touched>
__device__ __forceinline__ void apply_sparse_rows(SearchState& s, const Flip& f,
                                                  const SparseRows& rows, Touched touched) {
  flip_bits(s, f);
  int32_t overflow = 0;
  blk::at_position(f.q, [&](int i) VEXA_INLINE {
    const int32_t g = s.gain[i];
    const int32_t negated = static_cast<int32_t>(0u - static_cast<uint32_t>(g));
    if (CHECKED) overflow |= g & negated;
    s.gain[i] = negated;
  });
  const int k = var_of(f.q);
  const uint32_t end = rows.start[k + 1];
  for (uint32_t e = rows.start[k]; e < end; ++e) {
    const int q = rows.col[e];
    const int32_t r = rows.val[e];
    blk::at_position(q, [&](int i) VEXA_INLINE {
      const int32_t g = s.gain[i];
      const int32_t delta = gain_delta(r, s.x.mask(i), f);
      const int32_t moved = static_cast<int32_t>(static_cast<uint32_t>(g) + delta);
      if (CHECKED)
        overflow |= ((g ^ moved) & (delta ^ moved)) | -static_cast<int32_t>(r == INT32_MIN);
      s.gain[i] = moved;
      touched(q, g, moved);
    });
  }
  if (CHECKED) s.overflow |= blk::any(overflow < 0) ? -1 : 0;
}

// The end of a ranked pass, which each device's search parts provide (search_parts.cuh):
//   End::ONE_THREAD          one thread holds every gain (the flipped position's gain may then
//                            be pre-set, so that the common update yields its negation)
//   End::in_pass<RANKING>    the ranking the per-position loop computes (a device may compute
//                            some ranks only where they matter, in choose)
//   end.choose<RANKING>(pass, streamed, st)
//                            the block's next move from pass(q, i), the rank of each of the
//                            thread's positions: a position, or -1 when none is allowed
// Applies flip f (when APPLY) to every gain, the bits and the tabu marks, without overflow
// checks (apply_checked is the checked form), then ranks every position under RANKING, the
// positions banned0 and banned1 excluded when BANNED (-1: none).
template <int RANKING, bool APPLY, bool BANNED, class End>
__device__ __forceinline__ int ranked_pass(SearchState& s, const Flip& f, const Step& st, End end,
                                           int banned0, int banned1) {
  const int fq = f.q;
  const int32_t* __restrict__ row = f.row;
  // The pre-set gain makes the update below add -W(q, q) to it, which keeps the per-position
  // select out of the loop. Wrapping is exact: no gain of this pass overflows.
  constexpr bool PRESET = APPLY && End::ONE_THREAD;
  if (APPLY) {
    blk::will_stream(row);
    flip_bits(s, f);
    if constexpr (PRESET)
      s.gain[fq] = static_cast<int32_t>(static_cast<uint32_t>(row[fq]) -
                                        static_cast<uint32_t>(s.gain[fq]));
  }
  const auto& tabu = blk::fresh(s.tabu);
  const auto& frozen_bits = blk::fresh(s.frozen);
  constexpr int IN_PASS = End::template in_pass<RANKING>;
  // A repeated pass (after a banned move) recomputes its ranks from opaque inputs: on a GPU,
  // keeping the first pass's per-position values for it would cost registers per plane.
  auto pass = [&](int q, int i) VEXA_INLINE {
    int32_t g = vexa_sys::opaque(s.gain[i]);
    if (APPLY) {
      const int32_t moved =
          static_cast<int32_t>(static_cast<uint32_t>(g) + gain_delta(row[q], s.x.mask(i), f));
      if constexpr (PRESET) {
        g = moved;
      } else {
        const int32_t self_mask = -static_cast<int32_t>(q == fq);
        const int32_t negated = static_cast<int32_t>(0u - static_cast<uint32_t>(g));
        g = (self_mask & negated) | (~self_mask & moved);
      }
      s.gain[i] = g;
    }
    const uint32_t frozen = RANKING == PARTNER || RANKING == PARTNER_ANY
                                ? static_cast<uint32_t>(frozen_bits.mask(i))
                                : 0u;
    return rank_of<IN_PASS, BANNED>(q, g, static_cast<uint32_t>(tabu.mask(i)), frozen, st,
                                    banned0, banned1);
  };
  return end.template choose<RANKING>(pass, APPLY ? row : nullptr, st);
}

}  // namespace BAND_NS
