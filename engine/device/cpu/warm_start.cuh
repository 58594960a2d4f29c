// The CPU's warm start: a hand-out's start reached from the block's last search, where that is
// cheaper than from scratch (a GPU starts every search from scratch).
#pragma once

#include <cstdint>

#include "../block.cuh"
#include "../search_state.cuh"
#include "../sparse_rows.cuh"
#include "engine/band.h"
#include "engine/records/wmat.h"

namespace BAND_NS {

// Dense rows whose gains cannot overflow: moves the gains of the block's last search to
// the start in words (bits beyond n cleared). The rows of the variables where the two differ are
// summed once, added where a variable turns on and taken away where it turns off, and one pass
// then makes every gain and the energy; that pays when fewer rows differ than the start has set
// rows (start_search sums those). The gains, bits and energy are then those of the start,
// exactly as from scratch. False (nothing changed) when it does not pay or there was no last
// search (warm: the gains belong to the bits s.x of the block's last search).
__forceinline__ bool warm_start(SearchState& s, SharedState& sh, bool warm, const WMAT& w,
                                const uint64_t* words, const SparseRows& rows) {
  if (!warm || rows.layout != DENSE || rows.checked) return false;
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
        reinterpret_cast<const uint32_t*>(w.w) + static_cast<size_t>(N) * var_of(k);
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
}


}  // namespace BAND_NS
