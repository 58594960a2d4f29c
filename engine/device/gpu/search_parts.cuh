// The GPU's search parts (search_parts.cuh): every step ranks every position in one pass, each
// thread over its own positions in registers, and the block takes the minimum. Each kind of
// pass is inlined once, since every copy competes for the same 64 registers: a rule whose
// ranking depends on a choice of the step (RandomMin's random step, TwoNeighbor's partner
// flip) selects per position within one pass, and sparse updates are checked for overflow
// always. The best bits are a copy the search keeps as it leaves them.
// Included by search_parts.cuh only.
#pragma once

#include <cstdint>

#include "../block.cuh"
#include "../moves.cuh"
#include "../rules.cuh"
#include "../search_state.cuh"
#include "../sparse_rows.cuh"
#include "engine/band.h"
#include "engine/records/wmat.h"

namespace BAND_NS {

// The index pays below 4 P nonzeros per row: every thread of the block walks the flipped row's
// entries, which costs it about what its P coalesced reads of a dense row cost. Rows below that
// are sparse_enough too (4 P is at most 0.07 N, as T >= 64), so the GPU reads its index only
// where the search is tuned for sparse rows.
static_assert(int64_t{4} * P * 20000 <= int64_t{1400} * N, "a GPU's index serves sparse rows");
__device__ __forceinline__ RowLayout layout_for(int n, int64_t nonzeros) {
  if (n <= 0) return DENSE;
  return nonzeros <= int64_t{4} * P * n ? SPARSE : DENSE;
}
constexpr bool SURVEYS_GAINS = false;

// A pass ends with the block's minimum rank, every rank computed in the pass.
struct BlockMinimum {
  static constexpr bool ONE_THREAD = false;
  template <int RANKING>
  static constexpr int in_pass = RANKING;
  template <int RANKING, class F>
  __device__ __forceinline__ int choose(F pass, const int32_t* streamed, const Step&) const {
    return blk::min_position(pass, streamed);
  }
};

// A hand-out's start: from scratch, in 64-bit sums.
struct Start {
  __device__ __forceinline__ void begin_block() {}
  __device__ __forceinline__ void begin(SearchState& s, SharedState& sh, const WMAT& w,
                                        uint64_t* words, const SparseRows& rows) {
    start_search<int64_t>(s, sh, w, words, rows);
  }
  __device__ __forceinline__ void end() {}
};

struct MoveChoice {
  template <int RULE>
  __device__ __forceinline__ void open(const SearchState&, const SparseRows&) {}

  // One copy of the pass per rule, whatever the step, with the bans.
  template <int RULE, bool APPLY>
  __device__ __forceinline__ int pass(SearchState& s, const Flip& f, const Step& shared_st,
                                      int banned0 = -1, int banned1 = -1) {
    // Every uniform input in a local, so that the compiler sees no aliasing with the lanes.
    const Step st = shared_st;
    constexpr int PLAIN =
        RULE == POSITIVE_MIN ? POSITIVE : (RULE == CYCLIC_MIN ? CYCLIC : BY_GAIN);
    constexpr int ANY =
        RULE == RANDOM_MIN ? RANDOM_ANY : (RULE == TWO_NEIGHBOR ? PARTNER_ANY : PLAIN);
    return ranked_pass<ANY, APPLY, true>(s, f, st, BlockMinimum{}, banned0, banned1);
  }

  template <int RULE>
  __device__ __forceinline__ int follow(SearchState& s, const Flip& f, const SparseRows& rows) {
    apply_sparse_rows<true>(s, f, rows, [](int, int32_t, int32_t) VEXA_INLINE {});
    return UNRANKED;
  }

  template <int RULE>
  __device__ __forceinline__ int rank(SearchState& s, const SparseRows&, const Step& st,
                                      int banned0, int banned1) {
    const Flip none{-1, 0, nullptr, -1, false};  // ranking only: nothing is applied
    return pass<RULE, false>(s, none, st, banned0, banned1);
  }
};

// The bits are copied as the search leaves them (registers).
struct BestBits {
  __device__ __forceinline__ void keep(SearchState& s, int, bool at_best) {
    if (at_best) s.best = s.x;
  }
  __device__ __forceinline__ void settle(SearchState& s, bool at_best) {
    if (at_best) s.best = s.x;
  }
};

}  // namespace BAND_NS
