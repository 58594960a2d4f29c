// Gain buckets: the CPU's move choice on very sparse rows whose gains take few values (at most
// BUCKETED_GAINS, as with small integer weights; the survey bounds them, row_survey.cuh). Each
// side of the moves (non-tabu, tabu) keeps a bit vector of positions per gain value, a word of
// bits telling which of its words hold a position, and bits telling which gains hold any: a
// flip moves a handful of positions between buckets, and a step takes the lowest position of
// the lowest bucket in a few word operations, where the chunk minima rescan the chunks that
// a flip spoiled.
//
// Choices against the full ranking of the passes (moves.cuh), for the same gains and marks: MaxMin,
// CyclicMin, TwoNeighbor and RandomMin's steepest steps choose the same move (the smallest
// gain, the lowest position on a tie); PositiveMin picks uniformly among the same improving
// allowed moves and RandomMin's random steps among the same non-tabu moves, by draws of the
// step's salt. A case only the full ranking decides (CyclicMin's merged extreme gains, a
// random draw that keeps hitting excluded moves) returns FULL_RANKING.
#pragma once

#include <cstdint>

#include "../block.cuh"
#include "../rules.cuh"
#include "../search_state.cuh"
#include "../sparse_rows.cuh"
#include "../sys.cuh"
#include "chunk_minima.cuh"
#include "engine/band.h"

namespace BAND_NS {

constexpr int BUCKETS = static_cast<int>(BUCKETED_GAINS);
constexpr int BUCKET_WORDS = N / 64;  // words of a bucket's bit vector
constexpr int INDEX_WORDS = (BUCKET_WORDS + 63) / 64;        // words of its word index
constexpr int OCCUPIED_WORDS = (BUCKETS + 63) / 64;
static_assert(N % 64 == 0, "a bucket's bit vector has whole words");
static_assert(CHUNK == 64, "a word of a bucket's bit vector covers one chunk (Bans::in_chunk)");

__device__ __forceinline__ uint64_t bit_of(int i) { return uint64_t{1} << (i & 63); }

// The bits of a word from bit `from` (0 .. 63) on.
__device__ __forceinline__ uint64_t from_bit(uint64_t word, int from) {
  return word & (~uint64_t{0} << (from & 63));
}

struct GainBuckets {
  static constexpr int FREE = 0, TABU = 1;
  int32_t lo;    // the gain of bucket 0
  int32_t span;  // buckets in use
  uint64_t occupied[2][OCCUPIED_WORDS];     // bit b: bucket b of the side holds a position
  int32_t count[2][BUCKETS];                // positions per bucket (COUNTS: PositiveMin only)
  uint64_t index[2][BUCKETS][INDEX_WORDS];  // bit w: word w of the bucket is not empty
  // bits[side][w][b], bit q % 64: position q = 64 w + q % 64 is in bucket b. Word-major, so
  // that a position's move between near gains stays within a cache line or two.
  uint64_t bits[2][BUCKET_WORDS][BUCKETS];

  // Position q (of a variable below n) went from gain g0 and tabu mark t0 to g1 and t1: its
  // bit moves from the one bucket to the other, whose word and bucket are marked as holding a
  // position without a test (whether they did mispredicts too often to pay for the stores it
  // saves); the old word, once empty, leaves its bucket's index.
  template <bool COUNTS>
  __device__ __forceinline__ void changed(int q, int32_t g0, bool t0, int32_t g1, bool t1) {
    const int w = q >> 6, b0 = g0 - lo, b1 = g1 - lo;
    uint64_t& from = bits[t0][w][b0];
    uint64_t& to = bits[t1][w][b1];
    from &= ~bit_of(q);
    to |= bit_of(q);
    index[t1][b1][w >> 6] |= bit_of(w);
    occupied[t1][b1 >> 6] |= bit_of(b1);
    if (COUNTS) --count[t0][b0], ++count[t1][b1];
    if (from == 0) emptied(t0, b0, w);  // read again: to may be from
  }

  // Word w of bucket b of the side holds no position any more.
  __device__ __forceinline__ void emptied(int side, int b, int w) {
    if ((index[side][b][w >> 6] &= ~bit_of(w)) != 0) return;
    uint64_t any = 0;
    for (int i = 0; i < INDEX_WORDS; ++i) any |= index[side][b][i];
    if (!any) occupied[side][b >> 6] &= ~bit_of(b);
  }

  // Every position of a variable below n into the bucket of its gain and side.
  __device__ __forceinline__ void rebuild(const SearchState& s, const SparseRows& rows) {
    lo = rows.gain_lo;
    span = rows.gain_span;
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < OCCUPIED_WORDS; ++i) occupied[side][i] = 0;
      for (int b = 0; b < span; ++b) {
        count[side][b] = 0;
        for (int i = 0; i < INDEX_WORDS; ++i) index[side][b][i] = 0;
      }
      for (int w = 0; w < BUCKET_WORDS; ++w)
        for (int b = 0; b < span; ++b) bits[side][w][b] = 0;
    }
    for (int q = 0; q < N; ++q)
      if (!s.frozen.mask(q))
        bits[s.tabu.mask(q) ? TABU : FREE][q >> 6][s.gain[q] - lo] |= bit_of(q);
    for (int side = 0; side < 2; ++side)
      for (int w = 0; w < BUCKET_WORDS; ++w)
        for (int b = 0; b < span; ++b) {
          const uint64_t word = bits[side][w][b];
          if (!word) continue;
          count[side][b] += vexa_sys::bit_count(word);
          index[side][b][w >> 6] |= bit_of(w);
          occupied[side][b >> 6] |= bit_of(b);
        }
  }

  // The lowest position from `from` on in bucket b of the side, or -1.
  __device__ __forceinline__ int first_from(int side, int b, int from) const {
    const int w = from >> 6;
    if (w >= BUCKET_WORDS) return -1;
    const uint64_t here = from_bit(bits[side][w][b], from);
    if (here) return (w << 6) + vexa_sys::lowest_bit(here);
    const int next = w + 1;  // the first word after w that holds a position
    for (int i = next >> 6; i < INDEX_WORDS; ++i) {
      const uint64_t words = i == next >> 6 ? from_bit(index[side][b][i], next) : index[side][b][i];
      if (words) {
        const int v = (i << 6) + vexa_sys::lowest_bit(words);
        return (v << 6) + vexa_sys::lowest_bit(bits[side][v][b]);
      }
    }
    return -1;
  }

  // The lowest position of bucket b of the side in lo_pos .. hi_pos - 1 that is not banned,
  // or -1.
  __device__ __forceinline__ int first_in(int side, int b, int lo_pos, int hi_pos,
                                          const Bans& bans) const {
    for (int q = first_from(side, b, lo_pos); q >= 0 && q < hi_pos; q = first_from(side, b, q + 1))
      if (!bans.mask(q)) return q;
    return -1;
  }

  // The first bucket of the side from bucket `from` on that holds a position, or -1.
  __device__ __forceinline__ int next_bucket(int side, int from) const {
    for (int i = from >> 6; i < OCCUPIED_WORDS; ++i) {
      const uint64_t left = i == from >> 6 ? from_bit(occupied[side][i], from) : occupied[side][i];
      if (left) return (i << 6) + vexa_sys::lowest_bit(left);
    }
    return -1;
  }

  // The best move of the side among the positions whose gain lies below `below`, bans left
  // out: the smallest gain, the lowest position on a tie.
  __device__ __forceinline__ Candidate best_of(int side, int64_t below, const Bans& bans) const {
    for (int b = next_bucket(side, 0); b >= 0 && lo + int64_t{b} < below;
         b = next_bucket(side, b + 1)) {
      const int q = first_in(side, b, 0, N, bans);
      if (q >= 0) return Candidate{chunk_rank(lo + b), q};
    }
    return NO_CANDIDATE;
  }

  // The best move among the non-tabu ones and the tabu ones whose gain lies below threshold.
  __device__ __forceinline__ Candidate best_allowed(int32_t threshold, const Bans& bans) const {
    const Candidate f = best_of(FREE, INT64_MAX, bans);
    const Candidate t = best_of(TABU, threshold, bans);
    return better(t, f) ? t : f;
  }

  // CyclicMin's window: the best non-tabu move among positions st.window_start ..
  // + window_len (cyclically below N), the lowest position on a tie.
  __device__ __forceinline__ Candidate window_best(const Step& st, const Bans& bans) const {
    const int a0 = st.window_start, b0 = st.window_start + st.window_len;
    const int wrapped = b0 > N ? b0 - N : 0, end = b0 < N ? b0 : N;
    for (int b = next_bucket(FREE, 0); b >= 0; b = next_bucket(FREE, b + 1)) {
      int q = wrapped > 0 ? first_in(FREE, b, 0, wrapped, bans) : -1;
      if (q < 0) q = first_in(FREE, b, a0, end, bans);
      if (q >= 0) return Candidate{chunk_rank(lo + b), q};
    }
    return NO_CANDIDATE;
  }

  // COUNTS: the positions of the side whose gain lies below `below`, bans left out.
  __device__ __forceinline__ int64_t count_below(int side, int64_t below, const SearchState& s,
                                                 const Bans& bans) const {
    int64_t total = 0;
    for (int b = next_bucket(side, 0); b >= 0 && lo + int64_t{b} < below;
         b = next_bucket(side, b + 1))
      total += count[side][b];
    bans.each([&](int q) {
      const bool counted = !s.frozen.mask(q) && (s.tabu.mask(q) != 0) == (side == TABU);
      if (counted) total -= s.gain[q] < below;
    });
    return total;
  }

  // COUNTS: the nth (from 0) of the positions that count_below counts, bucket by bucket and
  // in position order within one.
  __device__ __forceinline__ int nth_below(int side, int64_t below, int64_t nth,
                                           const Bans& bans) const {
    for (int b = next_bucket(side, 0); b >= 0 && lo + int64_t{b} < below;
         b = next_bucket(side, b + 1)) {
      const int here_count = count[side][b] - (bans.any() ? banned_in(side, b, bans) : 0);
      if (nth >= here_count) {
        nth -= here_count;
        continue;
      }
      for (int i = 0; i < INDEX_WORDS; ++i)
        for (uint64_t words = index[side][b][i]; words; words &= words - 1) {
          const int w = (i << 6) + vexa_sys::lowest_bit(words);
          uint64_t here = bits[side][w][b] & ~bans.in_chunk(w);
          const int n = vexa_sys::bit_count(here);
          if (nth >= n) {
            nth -= n;
            continue;
          }
          for (; nth > 0; --nth) here &= here - 1;
          return (w << 6) + vexa_sys::lowest_bit(here);
        }
      return -1;  // not reached: the bucket holds the nth
    }
    return -1;
  }

  // The banned positions in bucket b of the side.
  __device__ __forceinline__ int banned_in(int side, int b, const Bans& bans) const {
    int n = 0;
    bans.each([&](int q) { n += (bits[side][q >> 6][b] >> (q & 63)) & 1; });
    return n;
  }
};

namespace detail {

__device__ __forceinline__ int cyclic_choice(const GainBuckets& m, const SearchState& s,
                                             const Step& st, const Bans& bans) {
  const Candidate best = m.best_allowed(st.threshold, bans);
  if (best.pos >= 0 && s.gain[best.pos] < 0)
    return narrow_merges(s.gain[best.pos]) ? FULL_RANKING : best.pos;
  // No allowed move improves, so no tabu move aspires: the window's allowed moves are its
  // non-tabu ones.
  const Candidate inside = m.window_best(st, bans);
  const Candidate pick = inside.pos >= 0 ? inside : best;
  if (pick.pos < 0) return -1;
  return narrow_merges(s.gain[pick.pos]) ? FULL_RANKING : pick.pos;
}

// PositiveMin: a move drawn uniformly by the step's salt among the improving non-tabu moves and
// the tabu ones that reach a new best; without any, the smallest worsening non-tabu move.
__device__ __forceinline__ int positive_choice(const GainBuckets& m, const SearchState& s,
                                               const Step& st, const Bans& bans) {
  const int64_t free_count = m.count_below(GainBuckets::FREE, 0, s, bans);
  const int64_t aspirants = m.count_below(GainBuckets::TABU, st.threshold, s, bans);
  const int64_t total = free_count + aspirants;
  if (total == 0) return m.best_of(GainBuckets::FREE, INT64_MAX, bans).pos;
  const int64_t index = static_cast<int64_t>((static_cast<uint64_t>(st.salt) * total) >> 32);
  if (index < free_count) return m.nth_below(GainBuckets::FREE, 0, index, bans);
  return m.nth_below(GainBuckets::TABU, st.threshold, index - free_count, bans);
}

}  // namespace detail

// The next move under RULE from the buckets (kept with COUNTS for PositiveMin, see
// counts_improving), with positions banned0 and banned1 excluded: a position, -1 when no move
// is allowed, or FULL_RANKING.
template <int RULE>
__device__ __forceinline__ int bucket_choice(const GainBuckets& m, const SearchState& s,
                                             const Step& st, int banned0, int banned1) {
  const bool partner = RULE == TWO_NEIGHBOR && st.partner;
  const Bans bans{banned0, banned1, partner ? st.except : -1};
  if (partner && !st.partner_tabu) {
    const Candidate f = m.best_of(GainBuckets::FREE, INT64_MAX, bans);
    const Candidate t = m.best_of(GainBuckets::TABU, INT64_MAX, bans);
    return better(t, f) ? t.pos : f.pos;
  }
  if (RULE == RANDOM_MIN && st.random) return detail::random_choice(s, st, bans);
  if (RULE == POSITIVE_MIN) return detail::positive_choice(m, s, st, bans);
  if (RULE == CYCLIC_MIN) return detail::cyclic_choice(m, s, st, bans);
  return m.best_allowed(st.threshold, bans).pos;
}

}  // namespace BAND_NS
