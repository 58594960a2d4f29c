// One-flip moves: the fused pass that applies the previous flip to every gain and, in the
// same sweep over the positions, ranks every position for the next flip under one of the five
// move rules; the lowest position of the block's smallest rank is the next flip.
//
// Rules (the hand-out's algorithm index):
//   0 "MaxMin"      steepest: the best gain among the allowed moves
//   1 "PositiveMin" an improving allowed move chosen at random among the improving ones; at a
//                   local minimum the smallest worsening allowed move
//   2 "CyclicMin"   steepest while improving moves exist; at a local minimum the best allowed
//                   move within a window of positions that slides cyclically over the row (a
//                   quarter of the positions, so about a quarter of the variables, every
//                   plane's share alike; outside it only when the window holds no allowed move)
//   3 "RandomMin"   on a random step (probability set by the annealing schedule) a random
//                   non-tabu move, otherwise steepest
//   4 "TwoNeighbor" pair moves: a steepest flip, then the best partner flip given it (tabu
//                   ignored for the partner, only the first flip's variable excluded; on thin
//                   rows, whose tenure is the longest, the partner is an allowed move too, as
//                   one that ignores tabu takes back the flips such a tenure protects)
// A move is allowed when it is not tabu, or when it reaches a new best energy of this search
// (aspiration). Variables at or beyond n are never allowed.
#pragma once

#include <cstdint>

#include "../band.h"
#include "block.cuh"
#include "search_state.cuh"
#include "sparse_rows.cuh"

namespace BAND_NS {

enum Rule : int { MAX_MIN = 0, POSITIVE_MIN = 1, CYCLIC_MIN = 2, RANDOM_MIN = 3, TWO_NEIGHBOR = 4 };
constexpr int RULES = 5;

// The flip that the pass applies first.
struct Flip {
  int q;               // position
  int32_t xmask;       // the variable's bit before the flip, as 0 / -1
  const int32_t* row;  // its weight row: W(var(q), j) at position of j
  int released;        // position whose tenure ends with this flip, or -1
  bool mark;           // the flipped variable becomes tabu (a tenure is in force)
};

// Block-uniform inputs of one step's ranking (block-shared, planned by the leader).
struct Step {
  int32_t threshold;  // aspiration: a gain below it reaches a new best
  uint32_t salt;      // random ranks of this step
  bool random;        // RandomMin: rank allowed moves at random
  bool partner;       // TwoNeighbor: the partner flip of a pair
  bool partner_tabu;  // TwoNeighbor: the partner must be an allowed move (thin rows)
  int except;         // TwoNeighbor partner: the first flip's position, excluded
  int window_start;   // CyclicMin: first position of the window
  int window_len;     // CyclicMin: positions in the window
  int n;
};

// CyclicMin's window: a quarter of the row, from a random first position, sliding by about a
// sixteenth of its length per step. From N = 4096 on, it starts and slides on whole multiples
// of 64 positions, so that the CPU's chunk minima rank it by their chunks' summaries alone.
constexpr int WINDOW_LEN = N / 4;
constexpr int WINDOW_ALIGN = N >= 4096 ? 64 : 1;
constexpr int WINDOW_STRIDE =
    (WINDOW_LEN / 16 > 1 ? WINDOW_LEN / 16 : 1) / WINDOW_ALIGN * WINDOW_ALIGN;
static_assert(WINDOW_STRIDE > 0 && WINDOW_LEN % WINDOW_ALIGN == 0 && N % WINDOW_ALIGN == 0,
              "the window slides on whole steps of its alignment");

// Rank of position q under the step's random salt: 32 well-mixed bits.
__device__ __forceinline__ uint32_t random_rank(int q, uint32_t salt) {
  uint32_t h = static_cast<uint32_t>(q) * 0x9E3779B1u ^ salt;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Order-preserving map of an int32 gain onto uint32.
__device__ __forceinline__ uint32_t gain_rank(int32_t g) {
  return static_cast<uint32_t>(g) ^ 0x80000000u;
}

// The gain that gain_rank mapped onto r.
__device__ __forceinline__ int32_t rank_gain(uint32_t r) {
  return static_cast<int32_t>(r ^ 0x80000000u);
}

// CyclicMin's ranks keep a class bit above the gain: gains beyond +-NARROW share the extreme
// ranks of their class.
constexpr int32_t NARROW = 1 << 30;
__device__ __forceinline__ uint32_t narrow_gain_rank(int32_t g) {
  const int32_t c = g < -NARROW ? -NARROW : (g > NARROW - 1 ? NARROW - 1 : g);
  return static_cast<uint32_t>(c + NARROW);
}

// Whether g has an extreme rank of CyclicMin's, which other gains may share: a choice made
// from the exact gains is then left to CyclicMin's own ranking.
__device__ __forceinline__ bool narrow_merges(int32_t g) {
  return g <= -NARROW || g >= NARROW - 1;
}

// Masks are 0 or -1 (all ones): the rank is computed with bitwise selects only, so that the
// CPU build's loop vectorises.
__device__ __forceinline__ uint32_t mask_of(bool c) { return 0u - static_cast<uint32_t>(c); }
__device__ __forceinline__ uint32_t select(uint32_t mask, uint32_t a, uint32_t b) {
  return (a & mask) | (b & ~mask);
}

// How one pass ranks the positions. A rule whose ranking depends on a block-uniform choice of
// the step (RandomMin's random step, TwoNeighbor's partner flip) picks the ranking before the
// pass on the CPU, so that the per-position loop carries only the ranking in force; a GPU
// keeps one copy of the pass, which selects per position (RANDOM_ANY, PARTNER_ANY). The CPU
// ranks CyclicMin's moves by gain and looks at the window's ranks afterwards (WINDOWED,
// window_choice), which keeps the class of each position out of the loop.
enum Ranking : int {
  BY_GAIN, POSITIVE, CYCLIC, RANDOM, PARTNER, RANDOM_ANY, PARTNER_ANY, WINDOWED
};

// What a pair's partner step excludes at position q: the first flip's position and frozen
// variables, and on thin rows also what the step's own rule excludes (tabu without aspiration).
// (A select on the flag, not a mask of it: GCC leaves the CPU's pass over the positions
// scalar, six times slower, when the flag's mask enters the loop.)
__device__ __forceinline__ uint32_t partner_excluded(int q, uint32_t excluded, uint32_t frozen,
                                                     const Step& st) {
  const uint32_t own = st.partner_tabu ? excluded : 0u;
  return mask_of(q == st.except) | frozen | own;
}

// tabu and frozen are masks of the position's lanes; BANNED: banned0 and banned1 are in use.
template <int RANKING, bool BANNED>
__device__ __forceinline__ uint32_t rank_of(int q, int32_t g, uint32_t tabu, uint32_t frozen,
                                            const Step& st, int banned0, int banned1) {
  const uint32_t aspired = mask_of(g < st.threshold);
  uint32_t excluded = tabu & ~aspired;
  uint32_t rank = gain_rank(g);
  if (RANKING == POSITIVE) {
    // improving moves first, in random order; then worsening ones (g >= 0) by gain
    rank = select(mask_of(g < 0), random_rank(q, st.salt) >> 1,
                  0x80000000u | static_cast<uint32_t>(g));
  } else if (RANKING == CYCLIC) {
    int d = q - st.window_start;
    d += N & -static_cast<int>(d < 0);
    const uint32_t inside = mask_of(d < st.window_len) | mask_of(g < 0);
    rank = (~inside & 0x80000000u) | narrow_gain_rank(g);
  } else if (RANKING == RANDOM) {
    rank = random_rank(q, st.salt);
    excluded = tabu;
  } else if (RANKING == PARTNER) {
    excluded = partner_excluded(q, excluded, frozen, st);
  } else if (RANKING == RANDOM_ANY) {
    const uint32_t random = mask_of(st.random);
    rank = select(random, random_rank(q, st.salt), rank);
    excluded = select(random, tabu, excluded);
  } else if (RANKING == PARTNER_ANY) {
    excluded = select(mask_of(st.partner), partner_excluded(q, excluded, frozen, st), excluded);
  }
  if (BANNED) excluded |= mask_of(q == banned0) | mask_of(q == banned1);
  rank = rank < blk::NO_RANK - 1 ? rank : blk::NO_RANK - 1;
  return rank | excluded;  // excluded: NO_RANK
}

// Returned by window_choice and kept_choice when only CyclicMin's own ranking decides.
constexpr int CYCLIC_RANKING = -4;

#ifndef VEXA_GPU

// CPU: CyclicMin's move from the ranks by gain (BY_GAIN, excluded moves NO_RANK) and their
// best position best: best when it improves; else the best in the window (cyclic from
// window_start; its lowest position on a tie), or best when the window holds no allowed move.
// The same move as the CYCLIC ranking, unless the deciding gain lies where that ranking merges
// gains (narrow_merges): CYCLIC_RANKING then.
__forceinline__ int window_choice(const uint32_t* ranks, int best, const Step& st) {
  if (best < 0) return -1;
  const int32_t best_gain = rank_gain(ranks[best]);
  if (narrow_merges(best_gain)) return CYCLIC_RANKING;
  if (best_gain < 0) return best;
  const int lo = st.window_start, end = st.window_start + st.window_len;
  const int hi = end < N ? end : N, wrapped = end > N ? end - N : 0;  // [lo, hi), [0, wrapped)
  const uint32_t high_min = blk::range_min(ranks, lo, hi);
  const uint32_t low_min = blk::range_min(ranks, 0, wrapped);
  const uint32_t m = low_min < high_min ? low_min : high_min;
  if (m == blk::NO_RANK) return best;
  if (narrow_merges(rank_gain(m))) return CYCLIC_RANKING;
  return low_min == m ? blk::first_index(ranks, m, wrapped)
                      : lo + blk::first_index(ranks + lo, m, hi - lo);
}
#endif

// Where POSITIVE's ranks are deferred (ranked_pass), an allowed move ranks by gain, the
// improving ones below IMPROVING; deferred_rank is then the rank POSITIVE gives an improving one.
constexpr uint32_t IMPROVING = 0x80000000u;  // gain_rank(0)
__device__ __forceinline__ uint32_t deferred_rank(int q, const Step& st) {
  return random_rank(q, st.salt) >> 1;
}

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

// CPU, dense rows whose gains cannot overflow: moves the gains of the block's last search to
// the start in words (bits beyond n cleared). The rows of the variables where the two differ are
// summed once, added where a variable turns on and taken away where it turns off, and one pass
// then makes every gain and the energy; that pays when fewer rows differ than the start has set
// rows (start_search sums those). The gains, bits and energy are then those of the start,
// exactly as from scratch. False (nothing changed) when it does not pay or there was no last
// search.
__device__ __forceinline__ bool warm_start(SearchState& s, SharedState& sh, const WMAT& w,
                                           const uint64_t* words, const SparseRows& rows) {
#ifdef VEXA_GPU
  (void)s, (void)sh, (void)w, (void)words, (void)rows;
  return false;
#else
  if (!sh.warm || rows.layout != DENSE || rows.checked) return false;
  blk::Lanes<int32_t> to;  // the start's bits as masks
  int differ = 0, set = 0;
  for (int q = 0; q < N; ++q) {
    const int k = blk::var_at(q);
    const int32_t m = -static_cast<int32_t>((words[k >> 6] >> (k & 63)) & 1u);
    to[q] = m;
    differ += (m ^ s.x.m[q]) & 1;
    set += m & 1;
  }
  if (differ >= set) return false;
  // change[q]: the sum over the differing variables k != q of W(q, k) (x'_k - x_k), the change
  // of W(q, q) + h_q. Sums wrap in uint32 and are exact: the result fits int32 (no row's
  // absolute weights sum beyond it, or rows.checked would be set).
  blk::Lanes<uint32_t> change;
  uint32_t* __restrict__ c = change.v;
  for (int q = 0; q < N; ++q) c[q] = 0;
  for (int k = 0; k < N; ++k) {
    if (to[k] == s.x.m[k]) continue;
    const uint32_t* __restrict__ row =
        reinterpret_cast<const uint32_t*>(w.w) + static_cast<size_t>(N) * blk::var_of(k);
    const uint32_t away = ~static_cast<uint32_t>(to[k]);  // all ones: variable k turns off
    const uint32_t own = row[k];
    for (int q = 0; q < N; ++q) c[q] += (row[q] ^ away) - away;
    c[k] -= (own ^ away) - away;
  }
  // gain = (1 - 2x)(W(q, q) + h_q), so (1 - 2x) gain is W(q, q) + h_q; 2E is the sum over the
  // set variables of W(q, q) + (W(q, q) + h_q) = W(q, q) - gain.
  int64_t twice_energy = 0;
  for (int q = 0; q < N; ++q) {
    const uint32_t was = static_cast<uint32_t>(s.x.m[q]), now = static_cast<uint32_t>(to[q]);
    const uint32_t field = ((static_cast<uint32_t>(s.gain[q]) ^ was) - was) + c[q];
    const int32_t g = static_cast<int32_t>((field ^ now) - now);
    s.gain[q] = g;
    s.x.m[q] = to[q];
    twice_energy += to[q] ? static_cast<int64_t>(w.d[q]) - g : 0;
  }
  s.tabu = s.frozen;
  s.overflow = 0;
  sh.energy = sh.best_energy = twice_energy / 2;
  sh.hash = 0;
  return true;
#endif
}

// Applies flip f through the index of sparse rows: the bits and tabu marks, the flipped
// gain and the gains of the row's nonzeros only, each update checked for overflow when
// CHECKED. touched(q, before, after) is called for every other gain that changed (the CPU's
// move-choice structures follow them).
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
  const int k = blk::var_of(f.q);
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

// apply_sparse_rows, checked where gains may overflow (rows.checked); a GPU checks every
// update, which keeps one copy of the loop.
template <class Touched>
__device__ __forceinline__ void apply_sparse(SearchState& s, const Flip& f, const SparseRows& rows,
                                             Touched touched) {
  if (blk::FEW_COPIES || rows.checked)
    apply_sparse_rows<true>(s, f, rows, touched);
  else if constexpr (!blk::FEW_COPIES)
    apply_sparse_rows<false>(s, f, rows, touched);
}

// CPU: applies flip f through the index as apply_sparse does, and tells changed(q, g0, t0,
// g1, t1) of every position whose gain or tabu mark changed, from gain g0 and mark t0 to g1 and
// t1 (the move-choice structures follow them): the flipped and the released positions once
// every gain is updated.
template <class Changed>
__device__ __forceinline__ void apply_followed(SearchState& s, const Flip& f,
                                               const SparseRows& rows, Changed changed) {
  const int fq = f.q;
  const int rq = f.released != fq ? f.released : -1;
  const int32_t fg = s.gain[fq], rg = rq >= 0 ? s.gain[rq] : 0;
  const bool ft = s.tabu.mask(fq), rt = rq >= 0 && s.tabu.mask(rq);
  apply_sparse(s, f, rows, [&](int q, int32_t before, int32_t after) VEXA_INLINE {
    const bool t = s.tabu.mask(q);
    if (q != rq) changed(q, before, t, after, t);
  });
  changed(fq, fg, ft, s.gain[fq], s.tabu.mask(fq));
  if (rq >= 0) changed(rq, rg, rt, s.gain[rq], s.tabu.mask(rq));
}

// The pass of move_pass under one ranking; the CPU leaves its ranks in kept (N of them).
template <int RANKING, bool APPLY, bool BANNED>
__device__ __forceinline__ int ranked_pass(SearchState& s, const Flip& f, const Step& st,
                                           uint32_t* kept, int banned0, int banned1) {
  const int fq = f.q;
  const int32_t* __restrict__ row = f.row;
  // Where one thread holds every gain, the flipped position's gain is pre-set so that the
  // common update below yields its negation (the update adds -W(q, q) there), which keeps the
  // per-position select out of the loop. Wrapping is exact: no gain of this pass overflows.
  constexpr bool PRESET = APPLY && blk::ADDRESSABLE;
  if (APPLY) {
    blk::will_stream(row);
    flip_bits(s, f);
    if constexpr (PRESET)
      s.gain[fq] = static_cast<int32_t>(static_cast<uint32_t>(row[fq]) -
                                        static_cast<uint32_t>(s.gain[fq]));
  }
  const auto& tabu = blk::fresh(s.tabu);
  const auto& frozen_bits = blk::fresh(s.frozen);
  // Where one thread ranks every position, POSITIVE's random ranks of improving moves are
  // computed only for the few improving moves, and only when one of them wins: the pass
  // itself ranks by gain, as MaxMin's does (its worsening moves rank as POSITIVE ranks them).
  constexpr bool DEFER = RANKING == POSITIVE && blk::ADDRESSABLE;
  constexpr int IN_PASS = DEFER ? BY_GAIN : RANKING;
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
  const int32_t* streamed = APPLY ? row : nullptr;
#ifdef VEXA_GPU
  (void)kept;
  return blk::min_position(pass, streamed);
#else
  if constexpr (RANKING == WINDOWED) {
    const int q = window_choice(kept, blk::min_position_kept(pass, kept, streamed), st);
    if (q != CYCLIC_RANKING) return q;
    // CyclicMin's own ranks stay out of kept, which keeps the ranks by gain for a retry.
    alignas(64) uint32_t cyclic[N];
    return ranked_pass<CYCLIC, false, BANNED>(s, f, st, cyclic, banned0, banned1);
  } else if constexpr (DEFER) {
    return blk::min_position_deferred_kept(
        pass, [&](int q) VEXA_INLINE { return deferred_rank(q, st); }, IMPROVING, kept, streamed);
  } else {
    return blk::min_position_kept(pass, kept, streamed);
  }
#endif
}

// Applies flip f (when APPLY) to every gain, the bits and the tabu marks, without overflow
// checks (apply_checked is the checked form), then ranks every position for the next move and
// returns the position of the next flip (-1 when no move is allowed). Positions banned0 and
// banned1 are excluded (-1: none; on the CPU only a pass without APPLY bans). The CPU leaves
// the ranks in kept (N of them) for kept_choice.
template <int RULE, bool APPLY>
__device__ __forceinline__ int move_pass(SearchState& s, const Flip& f, const Step& shared_st,
                                         uint32_t* kept, int banned0 = -1, int banned1 = -1) {
  // Every uniform input in a local, so that the compiler sees no aliasing with the lanes.
  const Step st = shared_st;
  constexpr int PLAIN = RULE == POSITIVE_MIN ? POSITIVE : (RULE == CYCLIC_MIN ? CYCLIC : BY_GAIN);
  constexpr int OTHER = RULE == RANDOM_MIN ? RANDOM : (RULE == TWO_NEIGHBOR ? PARTNER : PLAIN);
  if constexpr (blk::FEW_COPIES) {
    constexpr int ANY =
        RULE == RANDOM_MIN ? RANDOM_ANY : (RULE == TWO_NEIGHBOR ? PARTNER_ANY : PLAIN);
    return ranked_pass<ANY, APPLY, true>(s, f, st, kept, banned0, banned1);
  } else {
    constexpr int CPU_PLAIN = RULE == CYCLIC_MIN ? WINDOWED : PLAIN;
    const bool other =
        (RULE == RANDOM_MIN && st.random) || (RULE == TWO_NEIGHBOR && st.partner);
    if (!APPLY && banned0 >= 0)
      return other ? ranked_pass<OTHER, false, true>(s, f, st, kept, banned0, banned1)
                   : ranked_pass<CPU_PLAIN, false, true>(s, f, st, kept, banned0, banned1);
    return other ? ranked_pass<OTHER, APPLY, false>(s, f, st, kept, -1, -1)
                 : ranked_pass<CPU_PLAIN, APPLY, false>(s, f, st, kept, -1, -1);
  }
}

// CPU: the move that move_pass<RULE> would choose again, for the same step, from the ranks it
// left in kept with the banned positions since set to NO_RANK: the ranks are looked at again,
// not computed again. CYCLIC_RANKING when only CyclicMin's own ranking decides (the full pass
// is then repeated with the bans).
template <int RULE>
__device__ __forceinline__ int kept_choice(const Step& shared_st, const uint32_t* kept) {
#ifdef VEXA_GPU
  (void)shared_st, (void)kept;
  return CYCLIC_RANKING;
#else
  const Step st = shared_st;
  if constexpr (RULE == POSITIVE_MIN)
    return blk::deferred_choice(kept, blk::range_min(kept, 0, N),
                                [&](int q) VEXA_INLINE { return deferred_rank(q, st); },
                                IMPROVING);
  else if constexpr (RULE == CYCLIC_MIN)
    return window_choice(kept, blk::kept_min_position(kept), st);
  else
    return blk::kept_min_position(kept);
#endif
}

}  // namespace BAND_NS
