// Chunk minima: the CPU's move choice on very sparse rows. A flip there changes a handful of
// gains, so instead of ranking all N positions every step, each chunk of 64 positions keeps
// its best non-tabu move, its best tabu move and its counts of improving non-tabu and tabu
// moves; a flip refreshes only the chunks it touched (a rescan only when a chunk's best got
// worse), and a step ranks the chunk summaries.
//
// Choices against the full ranking of the passes (moves.cuh), for the same gains and marks:
//   MaxMin, CyclicMin, TwoNeighbor and RandomMin's steepest steps choose the same move (the
//     same ranks and the same lowest-position tie-break);
//   PositiveMin picks uniformly among the same improving allowed moves, by the step's salt in
//     place of a random rank per position;
//   RandomMin's random steps pick uniformly among the same non-tabu moves, by draws of the
//     step's salt.
// A case the summaries cannot decide exactly (CyclicMin's ranks merge gains beyond +-2^30; a
// random pick that keeps hitting excluded moves) returns FULL_RANKING, for the full pass.
// A GPU thread's own minimum over its P positions plays the same part there.
#pragma once

#include <cstdint>

#include "../block.cuh"
#include "../rules.cuh"
#include "../search_state.cuh"
#include "engine/band.h"
#include "passes.cuh"

namespace BAND_NS {

using blk::CHUNK;
constexpr int CHUNKS = N / CHUNK;
static_assert(N % CHUNK == 0, "chunks tile a row");
static_assert(WINDOW_ALIGN == 1 || WINDOW_ALIGN % CHUNK == 0,
              "an aligned CyclicMin window covers whole chunks");
// Chunks come in groups whose minima a step ranks first, so that it looks at only one group's
// chunks (the summaries are padded to whole groups with empty chunks).
constexpr int GROUP = 16;
constexpr int GROUPS = (CHUNKS + GROUP - 1) / GROUP;
constexpr int PADDED = GROUPS * GROUP;
// The group minima, padded with empty groups to whole vectors of 8 ranks: a step's scan over
// them then has no scalar tail.
constexpr int GROUP_SLOTS = (GROUPS + 7) / 8 * 8;

// Whether the chunks (and the gain buckets) count their improving moves in a search under
// RULE (PositiveMin draws among them; the other rules do without the cost).
constexpr bool counts_improving(int rule) { return rule == POSITIVE_MIN; }

// Returned by chunk_choice when only the full ranking decides.
constexpr int FULL_RANKING = -3;

// A move candidate: its rank (moves.cuh's gain_rank, below NO_RANK) and position (-1: none).
struct Candidate {
  uint32_t rank;
  int pos;
};
constexpr Candidate NO_CANDIDATE{blk::NO_RANK, -1};

__device__ __forceinline__ bool better(const Candidate& a, const Candidate& b) {
  return a.rank < b.rank || (a.rank == b.rank && a.pos < b.pos);
}

__device__ __forceinline__ uint32_t chunk_rank(int32_t g) {
  const uint32_t r = gain_rank(g);
  return r < blk::NO_RANK - 1 ? r : blk::NO_RANK - 1;
}

// Positions that a step excludes besides the tabu ones (-1: none).
struct Bans {
  int a, b, c;
  __device__ __forceinline__ uint32_t mask(int q) const {
    return mask_of(q == a) | mask_of(q == b) | mask_of(q == c);
  }
  __device__ __forceinline__ bool any() const { return a >= 0 || b >= 0 || c >= 0; }
  // Calls f(q) once for every banned position q (a position banned twice counts once).
  template <class F>
  __device__ __forceinline__ void each(F f) const {
    if (a >= 0) f(a);
    if (b >= 0 && b != a) f(b);
    if (c >= 0 && c != a && c != b) f(c);
  }
  // The banned positions of chunk k, as bits of the chunk's positions.
  __device__ __forceinline__ uint64_t in_chunk(int k) const {
    const int banned[3] = {a, b, c};
    uint64_t bits = 0;
    for (int q : banned)
      if (q >= 0 && q / CHUNK == k) bits |= uint64_t{1} << (q % CHUNK);
    return bits;
  }
};

// The two sets a chunk summarises, as bits of ChunkMinima::stale.
constexpr uint8_t FREE_SIDE = 1, TABU_SIDE = 2, BOTH_SIDES = FREE_SIDE | TABU_SIDE;
__device__ __forceinline__ uint8_t side_of(bool tabu) { return tabu ? TABU_SIDE : FREE_SIDE; }

struct ChunkMinima {
  uint32_t free_rank[PADDED];  // best rank among the chunk's non-tabu positions
  uint32_t tabu_rank[PADDED];  // among its tabu positions of variables below n
  uint32_t free_group[GROUP_SLOTS];  // the smallest free_rank of each group of chunks
  uint32_t tabu_group[GROUP_SLOTS];
  int32_t free_pos[CHUNKS];
  int32_t tabu_pos[CHUNKS];
  // Positions with a negative gain on each side (tabu ones of variables below n), per chunk and
  // summed over each group of chunks: PositiveMin draws among them, and only its searches
  // count them (COUNTS below).
  int32_t improving[2][CHUNKS];
  int32_t improving_group[2][GROUPS];
  uint8_t stale[CHUNKS];       // the sides to rescan before the next choice
  int32_t stale_list[CHUNKS];
  int32_t stale_count;

  // Recomputes one side of chunk c from the lanes (COUNTS: its improving moves counted too),
  // leaving out the banned positions (BANNED: bans are in use; without, the loop carries no
  // comparisons for them). A flip mostly spoils one side of a chunk: the flipped position leaves the free
  // side, the released one the tabu side, and a neighbour's gain changes on its own side only.
  template <bool TABU, bool BANNED, bool COUNTS>
  __device__ __forceinline__ void rescan_side(const SearchState& s, int c, const Bans& bans) {
    const int base = c * CHUNK;
    uint32_t r[CHUNK];
    uint32_t m = blk::NO_RANK;
    int32_t improving_count = 0;
    for (int k = 0; k < CHUNK; ++k) {
      const int q = base + k;
      const int32_t g = s.gain[q];
      const uint32_t tabu = static_cast<uint32_t>(s.tabu.mask(q));
      // Frozen positions are tabu too: only the tabu side reads their marks.
      const uint32_t out = (TABU ? static_cast<uint32_t>(s.frozen.mask(q)) : 0u) |
                           (BANNED ? bans.mask(q) : 0u);
      r[k] = chunk_rank(g) | (TABU ? ~tabu : tabu) | out;
      m = r[k] < m ? r[k] : m;
      if (COUNTS) {
        const uint32_t side = TABU ? tabu : ~tabu;
        improving_count += static_cast<int32_t>((static_cast<uint32_t>(g) >> 31) & side & ~out & 1u);
      }
    }
    (TABU ? tabu_rank : free_rank)[c] = m;
    const int g = c / GROUP;
    (TABU ? tabu_group : free_group)[g] = min_of((TABU ? tabu_rank : free_rank) + g * GROUP, GROUP);
    (TABU ? tabu_pos : free_pos)[c] =
        m == blk::NO_RANK ? -1 : base + blk::first_index(r, m, CHUNK);
    if (COUNTS) add_improving(TABU, c, improving_count - improving[TABU][c]);
  }

  __device__ __forceinline__ void add_improving(bool tabu, int c, int32_t delta) {
    improving[tabu][c] += delta;
    improving_group[tabu][c / GROUP] += delta;
  }

  template <bool BANNED, bool COUNTS>
  __device__ __forceinline__ void rescan(const SearchState& s, int c, uint8_t sides,
                                         const Bans& bans) {
    if (sides & FREE_SIDE) rescan_side<false, BANNED, COUNTS>(s, c, bans);
    if (sides & TABU_SIDE) rescan_side<true, BANNED, COUNTS>(s, c, bans);
  }

  __device__ __forceinline__ static uint32_t min_of(const uint32_t* r, int count) {
    uint32_t m = blk::NO_RANK;
VEXA_VECTOR_LOOP
    for (int k = 0; k < count; ++k) m = r[k] < m ? r[k] : m;
    return m;
  }

  template <bool COUNTS>
  __device__ __forceinline__ void rebuild(const SearchState& s) {
    for (int c = CHUNKS; c < PADDED; ++c) free_rank[c] = tabu_rank[c] = blk::NO_RANK;
    for (int g = GROUPS; g < GROUP_SLOTS; ++g) free_group[g] = tabu_group[g] = blk::NO_RANK;
    for (int t = 0; t < 2; ++t) {
      for (int c = 0; c < CHUNKS; ++c) improving[t][c] = 0;
      for (int g = 0; g < GROUPS; ++g) improving_group[t][g] = 0;
    }
    for (int c = 0; c < CHUNKS; ++c) {
      rescan<false, COUNTS>(s, c, BOTH_SIDES, Bans{-1, -1, -1});
      stale[c] = 0;
    }
    stale_count = 0;
  }

  __device__ __forceinline__ void mark(int c, uint8_t sides) {
    if (stale[c] == 0) stale_list[stale_count++] = c;
    stale[c] |= sides;
  }

  // Position q (of a variable below n) went from gain g0 and tabu mark t0 to g1 and t1. A side
  // of the chunk is rescanned later only when q was its best and left it or got worse.
  template <bool COUNTS>
  __device__ __forceinline__ void changed(int q, int32_t g0, bool t0, int32_t g1, bool t1) {
    const int c = q / CHUNK;
    const uint8_t from = side_of(t0), to = side_of(t1);
    if (COUNTS) {  // a stale side's counts change too: its rescan sets them right
      add_improving(t0, c, -static_cast<int32_t>(g0 < 0));
      add_improving(t1, c, static_cast<int32_t>(g1 < 0));
    }
    const uint32_t r = chunk_rank(g1);
    if (!(stale[c] & from) && (t0 ? tabu_pos[c] : free_pos[c]) == q &&
        (t0 != t1 || r > (t0 ? tabu_rank[c] : free_rank[c])))
      mark(c, from);  // another position may be the best of q's old side now
    if (stale[c] & to) return;
    uint32_t& best = t1 ? tabu_rank[c] : free_rank[c];
    int32_t& at = t1 ? tabu_pos[c] : free_pos[c];
    if (r < best || (r == best && q <= at)) {
      best = r;
      at = q;
      uint32_t& group = t1 ? tabu_group[c / GROUP] : free_group[c / GROUP];
      group = r < group ? r : group;
    }
  }

  // Rescans the stale chunks, then leaves the banned positions out of their chunks. A ban
  // matters to a chunk only where the banned position is its side's best or, where they are
  // counted, an improving move: that side is recomputed without the bans, and stays stale, to
  // be restored by the next refresh.
  template <bool COUNTS>
  __device__ __forceinline__ void refresh(const SearchState& s, const Bans& bans) {
    for (int i = 0; i < stale_count; ++i) {
      const int c = stale_list[i];
      rescan<false, COUNTS>(s, c, stale[c], Bans{-1, -1, -1});
      stale[c] = 0;
    }
    stale_count = 0;
    if (!bans.any()) return;
    const int banned[3] = {bans.a, bans.b, bans.c};
    for (int q : banned) {
      if (q < 0 || s.frozen.mask(q)) continue;
      const int c = q / CHUNK;
      const bool t = s.tabu.mask(q);
      if ((t ? tabu_pos[c] : free_pos[c]) != q && (!COUNTS || s.gain[q] >= 0)) continue;
      mark(c, side_of(t));
      rescan<true, COUNTS>(s, c, side_of(t), bans);
    }
  }

  __device__ __forceinline__ static Candidate best_of(const uint32_t* group,
                                                      const uint32_t* rank, const int32_t* pos) {
    const uint32_t m = min_of(group, GROUP_SLOTS);
    if (m == blk::NO_RANK) return NO_CANDIDATE;
    const int g = blk::first_index(group, m, GROUP_SLOTS);
    return Candidate{m, pos[g * GROUP + blk::first_index(rank + g * GROUP, m, GROUP)]};
  }
  __device__ __forceinline__ Candidate best_free() const {
    return best_of(free_group, free_rank, free_pos);
  }
  __device__ __forceinline__ Candidate best_tabu() const {
    return best_of(tabu_group, tabu_rank, tabu_pos);
  }

  // Whether some tabu move's rank is below aspire (it reaches a new best): few steps have one,
  // so the tabu chunks are ranked only then.
  __device__ __forceinline__ bool aspiring(uint32_t aspire) const {
    return min_of(tabu_group, GROUP_SLOTS) < aspire;
  }

  // The best move among the non-tabu ones and the tabu ones whose rank is below aspire.
  __device__ __forceinline__ Candidate best_allowed(uint32_t aspire) const {
    const Candidate f = best_free();
    if (!aspiring(aspire)) return f;
    const Candidate t = best_tabu();
    return better(t, f) ? t : f;
  }

  // Lowers best to the best non-tabu move among the positions lo .. hi: the chunks that lie
  // wholly inside (whole: a vectorised minimum over their free ranks), or the pieces of the
  // chunks at either end (!whole), each scanned only when its chunk's free best would beat
  // best.
  __device__ __forceinline__ void free_best_in(const SearchState& s, int lo, int hi,
                                               const Bans& bans, bool whole,
                                               Candidate& best) const {
    const int c0 = (lo + CHUNK - 1) / CHUNK, c1 = (hi + 1) / CHUNK;  // whole chunks c0 .. c1 - 1
    if (whole) {
      if (c0 >= c1) return;
      const uint32_t m = min_of(free_rank + c0, c1 - c0);
      if (m > best.rank) return;
      const int c = c0 + blk::first_index(free_rank + c0, m, c1 - c0);
      const Candidate b{m, free_pos[c]};
      if (better(b, best)) best = b;
      return;
    }
    const int ends[2] = {lo / CHUNK, hi / CHUNK};
    for (int e = 0; e < 2; ++e) {
      const int c = ends[e];
      if ((c >= c0 && c < c1) || (e == 1 && c == ends[0])) continue;  // whole, or done
      if (!better(Candidate{free_rank[c], free_pos[c]}, best)) continue;
      const int first = c * CHUNK, last = first + CHUNK - 1;
      const Candidate m = scan_free(s, first > lo ? first : lo, last < hi ? last : hi, bans);
      if (better(m, best)) best = m;
    }
  }

  // The best non-tabu move among positions lo .. hi of one chunk, from the lanes (frozen
  // positions are tabu).
  __device__ __forceinline__ static Candidate scan_free(const SearchState& s, int lo, int hi,
                                                        const Bans& bans) {
    uint32_t r[CHUNK];
    uint32_t m = blk::NO_RANK;
    const int count = hi - lo + 1;
    for (int k = 0; k < count; ++k) {
      const int q = lo + k;
      r[k] = chunk_rank(s.gain[q]) | static_cast<uint32_t>(s.tabu.mask(q)) | bans.mask(q);
      m = r[k] < m ? r[k] : m;
    }
    return m == blk::NO_RANK ? NO_CANDIDATE : Candidate{m, lo + blk::first_index(r, m, count)};
  }
};

namespace detail {

// CyclicMin's window: the best non-tabu move among positions st.window_start .. + window_len
// (cyclically below N).
__device__ __forceinline__ Candidate window_best(const ChunkMinima& m, const SearchState& s,
                                                 const Step& st, const Bans& bans) {
  const int a0 = st.window_start, b0 = st.window_start + st.window_len;
  const int spans[2][2] = {{a0, b0 < N ? b0 : N}, {0, b0 > N ? b0 - N : 0}};
  Candidate best = NO_CANDIDATE;
  for (const auto& span : spans)  // whole chunks first: their best prunes most pieces
    if (span[0] < span[1]) m.free_best_in(s, span[0], span[1] - 1, bans, true, best);
  if (WINDOW_ALIGN % CHUNK != 0)  // a window aligned to chunks has no pieces of chunks
    for (const auto& span : spans)
      if (span[0] < span[1]) m.free_best_in(s, span[0], span[1] - 1, bans, false, best);
  return best;
}

__device__ __forceinline__ int cyclic_choice(const ChunkMinima& m, const SearchState& s,
                                             const Step& st, uint32_t aspire, const Bans& bans) {
  const Candidate best = m.best_allowed(aspire);
  if (best.pos >= 0 && s.gain[best.pos] < 0)
    return narrow_merges(s.gain[best.pos]) ? FULL_RANKING : best.pos;
  // No allowed move improves, so no tabu move aspires (an aspirant's gain lies below the
  // threshold, which is at most 0): the window's allowed moves are its non-tabu ones.
  const Candidate inside = window_best(m, s, st, bans);
  const Candidate pick = inside.pos >= 0 ? inside : best;
  if (pick.pos < 0) return -1;
  return narrow_merges(s.gain[pick.pos]) ? FULL_RANKING : pick.pos;
}

// The index-th position q of chunk c (in position order) for which take(q) holds (a 0 / 1
// value) and which is not banned, or -1: the chunk's matches are gathered into a word of bits
// without branches, as a scan that stops at the match mispredicts on it.
template <class Take>
__device__ __forceinline__ int nth_in_chunk(int c, int32_t index, const Bans& bans, Take take) {
  uint64_t matches = 0;
  for (int j = 0; j < CHUNK / 8; ++j) {
    uint32_t byte = 0;
    for (int k = 0; k < 8; ++k) byte |= take(c * CHUNK + 8 * j + k) << k;
    matches |= static_cast<uint64_t>(byte) << (8 * j);
  }
  matches &= ~bans.in_chunk(c);
  for (; index > 0; --index) matches &= matches - 1;
  return matches ? c * CHUNK + vexa_sys::lowest_bit(matches) : -1;
}

// All ones when position q is an allowed tabu move that reaches a new best (rank below aspire).
__device__ __forceinline__ uint32_t aspirant_mask(const SearchState& s, int q, uint32_t aspire,
                                                  const Bans& bans) {
  const uint32_t out = static_cast<uint32_t>(s.frozen.mask(q)) | bans.mask(q);
  return static_cast<uint32_t>(s.tabu.mask(q)) & ~out & mask_of(chunk_rank(s.gain[q]) < aspire);
}

// The aspirants of chunk c, counted without branches.
__device__ __forceinline__ int32_t aspirants_in(const SearchState& s, int c, uint32_t aspire,
                                                const Bans& bans) {
  int32_t count = 0;
  for (int q = c * CHUNK; q < (c + 1) * CHUNK; ++q)
    count += static_cast<int32_t>(aspirant_mask(s, q, aspire, bans) & 1u);
  return count;
}

// The chunk that holds the index-th of the improving moves of one side (tabu: the tabu side),
// found through the group sums; index becomes the move's index within the chunk.
__device__ __forceinline__ int improving_chunk(const ChunkMinima& m, bool tabu, int64_t& index) {
  int c = 0;
  for (int g = 0; index >= m.improving_group[tabu][g]; ++g, c += GROUP)
    index -= m.improving_group[tabu][g];
  for (; index >= m.improving[tabu][c]; ++c) index -= m.improving[tabu][c];
  return c;
}

__device__ __forceinline__ int positive_choice(const ChunkMinima& m, const SearchState& s,
                                               const Step& st, uint32_t aspire,
                                               const Bans& bans) {
  int64_t free_count = 0, aspirants = 0;
  for (int g = 0; g < GROUPS; ++g) free_count += m.improving_group[0][g];
  // At the search's best energy (a threshold of 0) every improving tabu move aspires, and the
  // chunks count those; a search in the descent is there at every step. Below it, aspirants
  // are counted here, in the chunks whose best tabu move aspires.
  const bool at_best = aspire == IMPROVING;
  if (at_best)
    for (int g = 0; g < GROUPS; ++g) aspirants += m.improving_group[1][g];
  else if (m.aspiring(aspire))
    for (int c = 0; c < CHUNKS; ++c)
      if (m.tabu_rank[c] < aspire) aspirants += aspirants_in(s, c, aspire, bans);
  const int64_t total = free_count + aspirants;
  if (total == 0) return m.best_free().pos;  // no improving move: the smallest worsening one
  int64_t index = static_cast<int64_t>((static_cast<uint64_t>(st.salt) * total) >> 32);
  if (index < free_count) {
    const int c = improving_chunk(m, false, index);
    return nth_in_chunk(c, static_cast<int32_t>(index), bans, [&](int q) {
      return ~static_cast<uint32_t>(s.tabu.mask(q)) & (static_cast<uint32_t>(s.gain[q]) >> 31);
    });
  }
  index -= free_count;
  const Bans none{-1, -1, -1};  // nth_in_chunk takes the bans out
  auto aspirant = [&](int q) { return aspirant_mask(s, q, aspire, none) & 1u; };
  if (at_best) {
    const int c = improving_chunk(m, true, index);
    return nth_in_chunk(c, static_cast<int32_t>(index), bans, aspirant);
  }
  for (int c = 0; c < CHUNKS; ++c) {  // counted again: few steps pick an aspirant here
    if (m.tabu_rank[c] >= aspire) continue;
    const int32_t here = aspirants_in(s, c, aspire, bans);
    if (index < here) return nth_in_chunk(c, static_cast<int32_t>(index), bans, aspirant);
    index -= here;
  }
  return -1;
}

// A uniformly random non-tabu move: variables drawn from the step's salt until one is allowed.
__device__ __forceinline__ int random_choice(const SearchState& s, const Step& st,
                                             const Bans& bans) {
  for (int draw = 0; draw < 32; ++draw) {
    const uint64_t h = random_rank(draw, st.salt);
    const int q = perm(static_cast<int>((h * static_cast<uint64_t>(st.n)) >> 32));
    if (!s.tabu.mask(q) && !bans.mask(q)) return q;
  }
  return FULL_RANKING;
}

}  // namespace detail

// The next move under RULE from the chunk summaries (refreshed first), with positions banned0
// and banned1 excluded: a position, -1 when no move is allowed, or FULL_RANKING.
template <int RULE>
__device__ __forceinline__ int chunk_choice(ChunkMinima& m, const SearchState& s,
                                            const Step& st, int banned0, int banned1) {
  const bool partner = RULE == TWO_NEIGHBOR && st.partner;
  const Bans bans{banned0, banned1, partner ? st.except : -1};
  m.refresh<counts_improving(RULE)>(s, bans);
  const uint32_t aspire = gain_rank(st.threshold);
  if (partner && !st.partner_tabu) {
    const Candidate f = m.best_free(), t = m.best_tabu();
    return better(t, f) ? t.pos : f.pos;
  }
  if (RULE == RANDOM_MIN && st.random) return detail::random_choice(s, st, bans);
  if (RULE == POSITIVE_MIN) return detail::positive_choice(m, s, st, aspire, bans);
  if (RULE == CYCLIC_MIN) return detail::cyclic_choice(m, s, st, aspire, bans);
  return m.best_allowed(aspire).pos;
}

}  // namespace BAND_NS
