// The CPU's passes over the positions: each rule's pass specialised for the ranking in force at
// the step (one thread ranks every position, so a block-uniform choice is made before the loop
// rather than per position), and every pass's ranks kept, so that a retry after a banned move
// looks at them again instead of ranking again (kept_choice).
#pragma once

#include <cstdint>

#include "../block.cuh"
#include "../moves.cuh"
#include "../rules.cuh"
#include "../search_state.cuh"
#include "engine/band.h"

namespace BAND_NS {

// Returned by window_choice and kept_choice when only CyclicMin's own ranking decides.
constexpr int CYCLIC_RANKING = -4;

// Where POSITIVE's ranks are deferred (KeptRanks), an allowed move ranks by gain, the improving
// ones below IMPROVING; deferred_rank is then the rank POSITIVE gives an improving one.
constexpr uint32_t IMPROVING = 0x80000000u;  // gain_rank(0)
__forceinline__ uint32_t deferred_rank(int q, const Step& st) {
  return random_rank(q, st.salt) >> 1;
}

// CyclicMin's move from the ranks by gain (BY_GAIN, excluded moves NO_RANK) and their best
// position best: best when it improves; else the best in the window (cyclic from window_start;
// its lowest position on a tie), or best when the window holds no allowed move. The same move
// as the CYCLIC ranking, unless the deciding gain lies where that ranking merges gains
// (narrow_merges): CYCLIC_RANKING then.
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

// The end of a CPU pass (ranked_pass): every position's rank left in kept (N of them).
// POSITIVE's random ranks of improving moves are computed only for the few improving moves,
// and only when one of them wins: the pass itself ranks by gain, as MaxMin's does (its
// worsening moves rank as POSITIVE ranks them). CyclicMin's pass ranks by gain too (WINDOWED),
// and the window is looked at afterwards (window_choice), which keeps the class of each
// position out of the loop.
struct KeptRanks {
  uint32_t* kept;
  static constexpr bool ONE_THREAD = true;
  template <int RANKING>
  static constexpr int in_pass = RANKING == POSITIVE || RANKING == WINDOWED ? BY_GAIN : RANKING;
  template <int RANKING, class F>
  __forceinline__ int choose(F pass, const int32_t* streamed, const Step& st) const {
    if constexpr (RANKING == WINDOWED) {
      return window_choice(kept, blk::min_position_kept(pass, kept, streamed), st);
    } else if constexpr (RANKING == POSITIVE) {
      return blk::min_position_deferred_kept(
          pass, [&](int q) VEXA_INLINE { return deferred_rank(q, st); }, IMPROVING, kept,
          streamed);
    } else {
      return blk::min_position_kept(pass, kept, streamed);
    }
  }
};

// One pass under RANKING that keeps its ranks in kept; a windowed pass that only CyclicMin's own
// ranking decides is followed by that ranking, whose ranks stay out of kept (which keeps the
// ranks by gain for a retry).
template <int RANKING, bool APPLY, bool BANNED>
__forceinline__ int kept_pass(SearchState& s, const Flip& f, const Step& st, uint32_t* kept,
                              int banned0, int banned1) {
  const int q = ranked_pass<RANKING, APPLY, BANNED>(s, f, st, KeptRanks{kept}, banned0, banned1);
  if constexpr (RANKING == WINDOWED) {
    if (q == CYCLIC_RANKING) {
      alignas(64) uint32_t cyclic[N];
      return ranked_pass<CYCLIC, false, BANNED>(s, f, st, KeptRanks{cyclic}, banned0, banned1);
    }
  }
  return q;
}

// Applies flip f (when APPLY) and ranks every position for the next move under the ranking in
// force at this step, banned0 and banned1 excluded (only a pass without APPLY bans); the ranks
// stay in kept for kept_choice.
template <int RULE, bool APPLY>
__forceinline__ int move_pass(SearchState& s, const Flip& f, const Step& shared_st,
                              uint32_t* kept, int banned0, int banned1) {
  const Step st = shared_st;
  constexpr int PLAIN =
      RULE == POSITIVE_MIN ? POSITIVE : (RULE == CYCLIC_MIN ? WINDOWED : BY_GAIN);
  constexpr int OTHER = RULE == RANDOM_MIN ? RANDOM : (RULE == TWO_NEIGHBOR ? PARTNER : PLAIN);
  const bool other = (RULE == RANDOM_MIN && st.random) || (RULE == TWO_NEIGHBOR && st.partner);
  if (!APPLY && banned0 >= 0)
    return other ? kept_pass<OTHER, false, true>(s, f, st, kept, banned0, banned1)
                 : kept_pass<PLAIN, false, true>(s, f, st, kept, banned0, banned1);
  return other ? kept_pass<OTHER, APPLY, false>(s, f, st, kept, -1, -1)
               : kept_pass<PLAIN, APPLY, false>(s, f, st, kept, -1, -1);
}

// The move that move_pass<RULE> would choose again, for the same step, from the ranks it left
// in kept with the banned positions since set to NO_RANK: the ranks are looked at again, not
// computed again. CYCLIC_RANKING when only CyclicMin's own ranking decides (the full pass is
// then repeated with the bans).
template <int RULE>
__forceinline__ int kept_choice(const Step& shared_st, const uint32_t* kept) {
  const Step st = shared_st;
  if constexpr (RULE == POSITIVE_MIN)
    return blk::deferred_choice(kept, blk::range_min(kept, 0, N),
                                [&](int q) VEXA_INLINE { return deferred_rank(q, st); },
                                IMPROVING);
  else if constexpr (RULE == CYCLIC_MIN)
    return window_choice(kept, blk::kept_min_position(kept), st);
  else
    return blk::kept_min_position(kept);
}

}  // namespace BAND_NS
