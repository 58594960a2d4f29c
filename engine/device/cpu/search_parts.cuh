// The CPU's search parts (search_parts.cuh). One host thread holds every gain, so a search can
// keep structures a GPU thread cannot index: on very sparse rows the moves are chosen through
// chunk minima or gain buckets that follow every changed gain, else by a pass specialised for
// the step whose ranks are kept for a retry (passes.cuh); a dense start may come from the
// block's last search (warm_start.cuh); the way back to the best bits is a trail of flips
// (best_trail.cuh).
// Included by search_parts.cuh only.
#pragma once

#include <cstdint>

#include "../block.cuh"
#include "../moves.cuh"
#include "../rules.cuh"
#include "../search_state.cuh"
#include "../sparse_rows.cuh"
#include "best_trail.cuh"
#include "chunk_minima.cuh"
#include "engine/band.h"
#include "engine/records/wmat.h"
#include "gain_buckets.cuh"
#include "passes.cuh"
#include "warm_start.cuh"

namespace BAND_NS {

// The index pays on sparse rows (sparse_enough), the chunk minima below 2 % of N nonzeros per
// row on average (decide in row_survey.cuh turns SPARSE_CHUNKS into SPARSE_BUCKETS where the
// gain buckets hold every gain). bench/kernel_flips_N with the layout forced reproduces where
// each pays.
__forceinline__ RowLayout layout_for(int n, int64_t nonzeros) {
  if (!sparse_enough(n, nonzeros)) return DENSE;
  return nonzeros * 50 <= int64_t{N} * n ? SPARSE_CHUNKS : SPARSE;
}
constexpr bool SURVEYS_GAINS = true;  // the gain buckets need the bounds of every gain

// A hand-out's start: from the block's last search where that is cheaper, else from scratch,
// in int32 sums where no gain can overflow.
struct Start {
  bool warm;  // the gains belong to the bits of the block's last search

  __forceinline__ void begin_block() { warm = false; }
  __forceinline__ void begin(SearchState& s, SharedState& sh, const WMAT& w, uint64_t* words,
                             const SparseRows& rows) {
    if (warm_start(s, sh, warm, w, words, rows)) return;
    if (rows.checked)
      start_search<int64_t>(s, sh, w, words, rows);
    else
      start_search<int32_t>(s, sh, w, words, rows);
  }
  __forceinline__ void end() { warm = true; }
};

// Applies flip f through the index, checked for overflow where gains may overflow.
template <class Touched>
__forceinline__ void apply_sparse(SearchState& s, const Flip& f, const SparseRows& rows,
                                  Touched touched) {
  if (rows.checked)
    apply_sparse_rows<true>(s, f, rows, touched);
  else
    apply_sparse_rows<false>(s, f, rows, touched);
}

// Applies flip f through the index as apply_sparse does, and tells changed(q, g0, t0, g1, t1)
// of every position whose gain or tabu mark changed, from gain g0 and mark t0 to g1 and t1: the
// flipped and the released positions once every gain is updated.
template <class Changed>
__forceinline__ void apply_followed(SearchState& s, const Flip& f, const SparseRows& rows,
                                    Changed changed) {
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

struct MoveChoice {
  ChunkMinima minima;   // on SPARSE_CHUNKS rows
  GainBuckets buckets;  // on SPARSE_BUCKETS rows
  // The ranks of the step's last full pass, for a retry (kept_choice).
  alignas(64) uint32_t kept[N];

  enum Kind : int { RANKED_PASS, CHUNK_MINIMA, GAIN_BUCKETS };
  static __forceinline__ Kind kind_of(const SparseRows& rows) {
    if (rows.layout == SPARSE_BUCKETS) return GAIN_BUCKETS;
    return rows.layout == SPARSE_CHUNKS ? CHUNK_MINIMA : RANKED_PASS;
  }

  template <int RULE>
  __forceinline__ void open(const SearchState& s, const SparseRows& rows) {
    const Kind k = kind_of(rows);
    if (k == CHUNK_MINIMA) minima.rebuild<counts_improving(RULE)>(s);
    if (k == GAIN_BUCKETS) buckets.rebuild(s, rows);
  }

  template <int RULE, bool APPLY>
  __forceinline__ int pass(SearchState& s, const Flip& f, const Step& st, int banned0 = -1,
                           int banned1 = -1) {
    return move_pass<RULE, APPLY>(s, f, st, kept, banned0, banned1);
  }

  // The chunk minima or the gain buckets follow every changed gain; the ranking is left to
  // rank().
  template <int RULE>
  __forceinline__ int follow(SearchState& s, const Flip& f, const SparseRows& rows) {
    constexpr bool COUNTS = counts_improving(RULE);
    auto followed = [&](auto& structure) VEXA_INLINE {
      apply_followed(s, f, rows, [&](int q, int32_t g0, bool t0, int32_t g1, bool t1) VEXA_INLINE {
        structure.template changed<COUNTS>(q, g0, t0, g1, t1);
      });
    };
    const Kind k = kind_of(rows);
    if (k == CHUNK_MINIMA) followed(minima);
    if (k == GAIN_BUCKETS) followed(buckets);
    if (k == RANKED_PASS) apply_sparse(s, f, rows, [](int, int32_t, int32_t) VEXA_INLINE {});
    return UNRANKED;
  }

  // From the chunk minima or the gain buckets where they are kept, else (a retry, banned0 set:
  // a banned position is new since the step's last ranking) from the ranks of the step's last
  // full pass, else by the rank-only pass.
  template <int RULE>
  __forceinline__ int rank(SearchState& s, const SparseRows& rows, const Step& st, int banned0,
                           int banned1) {
    const Kind k = kind_of(rows);
    if (k == CHUNK_MINIMA) {
      const int q = chunk_choice<RULE>(minima, s, st, banned0, banned1);
      if (q != FULL_RANKING) return q;
    } else if (k == GAIN_BUCKETS) {
      const int q = bucket_choice<RULE>(buckets, s, st, banned0, banned1);
      if (q != FULL_RANKING) return q;
    } else if (banned0 >= 0) {
      for (int b : {banned0, banned1})
        if (b >= 0) kept[b] = blk::NO_RANK;
      const int q = kept_choice<RULE>(st, kept);
      if (q != CYCLIC_RANKING) return q;
    }
    const Flip none{-1, 0, nullptr, -1, false};  // ranking only: nothing is applied
    return pass<RULE, false>(s, none, st, banned0, banned1);
  }
};

}  // namespace BAND_NS
