// The CPU's way back to a search's best bits: the positions flipped since the search left them,
// rather than a copy of them. A run of flips between two new bests is mostly a few hundred
// long, and a copy of the bits costs a word per position; a run longer than the trail saves
// the bits once.
#pragma once

#include <cstdint>

#include "../search_state.cuh"

namespace BAND_NS {

struct BestBits {
  static constexpr int32_t CAPACITY = 2048;
  static constexpr int32_t SAVED = -1;  // count: s.best holds the best bits
  int32_t count;
  int32_t pos[CAPACITY];

  // Before the flip of position last is applied, when it makes no new best (at_best: the
  // current bits are the best): the flip joins the trail.
  __forceinline__ void keep(SearchState& s, int last, bool at_best) {
    if (at_best) count = 0;
    if (count == CAPACITY) save(s);
    if (count != SAVED) pos[count++] = last;
  }

  // At the search's end: s.best = the best bits.
  __forceinline__ void settle(SearchState& s, bool at_best) {
    if (at_best)
      s.best = s.x;
    else if (count != SAVED)
      save(s);
  }

  // s.best = the best bits: the current bits with the trail's flips taken back.
  __forceinline__ void save(SearchState& s) {
    s.best = s.x;
    for (int32_t i = 0; i < count; ++i) s.best.flip_at(pos[i]);
    count = SAVED;
  }
};

}  // namespace BAND_NS
