// The vocabulary of one-flip moves, which both devices' searches and the CPU's move choice
// share: the five move rules, the flip a pass applies, a step's ranking inputs and the ranks
// that order the moves (the lowest position of the smallest rank is the next flip).
//
// Rules (the hand-out's algorithm index, `Rule` in names.h):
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

#include "block.cuh"
#include "engine/band.h"
#include "engine/records/names.h"

namespace BAND_NS {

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

// Position given to a search's next move before its first ranking, and returned by a pass that
// leaves the ranking to the next move.
constexpr int UNRANKED = -2;

}  // namespace BAND_NS
