// One-flip moves: the fused pass that applies the previous flip to every gain and, in the
// same sweep over the positions, ranks every position for the next flip under one of the five
// move rules; the block's argmin of the ranks is the next flip.
//
// Rules (the hand-out's algorithm index):
//   0 "MaxMin"      steepest: the best gain among the allowed moves
//   1 "PositiveMin" an improving allowed move chosen at random among the improving ones; at a
//                   local minimum the smallest worsening allowed move
//   2 "CyclicMin"   steepest while improving moves exist; at a local minimum the best allowed
//                   move within a window of variables that slides cyclically over the model
//                   (outside it only when the window holds no allowed move)
//   3 "RandomMin"   on a random step (probability set by the annealing schedule) a random
//                   non-tabu move, otherwise steepest
//   4 "TwoNeighbor" pair moves: a steepest flip, then the best partner flip given it (tabu
//                   ignored for the partner, only the first flip's variable excluded)
// A move is allowed when it is not tabu, or when it reaches a new best energy of this search
// (aspiration). Variables at or beyond n are never allowed.
#pragma once

#include <cstdint>

#include "../band.h"
#include "block.cuh"
#include "search_state.cuh"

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
  int except;         // TwoNeighbor partner: the first flip's position, excluded
  int window_start;   // CyclicMin: first variable of the window
  int window_len;     // CyclicMin: variables in the window
  int n;
};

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

template <int RULE>
__device__ __forceinline__ uint64_t rank_key(int q, int32_t g, bool tabu, bool frozen,
                                            const Step& st, int banned0, int banned1) {
  const bool allowed = !tabu || g < st.threshold;
  uint32_t cls = 0, value = gain_rank(g);
  bool excluded = !allowed;
  if (RULE == POSITIVE_MIN) {
    const bool improving = g < 0;
    cls = improving ? 0u : 1u;
    value = improving ? random_rank(q, st.salt) : value;
  } else if (RULE == CYCLIC_MIN) {
    int d = blk::var_of(q) - st.window_start;
    d += d < 0 ? st.n : 0;
    cls = d < st.window_len || g < 0 ? 0u : 1u;
  } else if (RULE == RANDOM_MIN) {
    value = st.random ? random_rank(q, st.salt) : value;
    excluded = st.random ? tabu : excluded;
  } else if (RULE == TWO_NEIGHBOR) {
    excluded = st.partner ? (q == st.except || frozen) : excluded;
  }
  excluded |= q == banned0 || q == banned1;
  const uint64_t key = blk::position_key(static_cast<uint64_t>(cls) << 32 | value, q);
  return key | (0ull - static_cast<uint64_t>(excluded));
}

// Applies flip f (when APPLY) to every gain, the bits and the tabu marks, folding any int32
// overflow of a gain update into s.overflow, then ranks every position for the next move and
// returns the block's smallest key (blk::NO_KEY when no move is allowed). Positions banned0
// and banned1 are excluded (-1: none).
template <int RULE, bool APPLY>
__device__ __forceinline__ uint64_t move_pass(SearchState& s, const Flip& f, const Step& shared_st,
                                              int banned0 = -1, int banned1 = -1) {
  const Step st = shared_st;
  uint64_t best = blk::NO_KEY;
  int32_t overflow = 0;
  blk::for_positions([&](int q, int i) {
    int32_t g = s.gain[i];
    if (APPLY) {
      const int32_t r = f.row[q];
      // (1 - 2 x_q) (1 - 2 x_k) W(q, k): the sign is + when both bits agree.
      const int32_t m = s.x.mask(i) ^ f.xmask;
      const int32_t delta = static_cast<int32_t>((static_cast<uint32_t>(r) ^ m) - m);
      const int32_t moved = static_cast<int32_t>(static_cast<uint32_t>(g) + delta);
      const bool self = q == f.q;
      const int32_t negated = static_cast<int32_t>(0u - static_cast<uint32_t>(g));
      // Overflow: a sum leaving int32 (operands agree in sign, the result does not), a weight
      // whose negation is not an int32, or negating INT32_MIN.
      const int32_t wide = ((g ^ moved) & (delta ^ moved)) | -static_cast<int32_t>(r == INT32_MIN);
      overflow |= self ? (g & negated) : wide;
      g = self ? negated : moved;
      s.x.flip_if(i, self);
      s.tabu.clear_if(i, q == f.released);
      s.tabu.set_if(i, self && f.mark);
      s.gain[i] = g;
    }
    const bool frozen = RULE == TWO_NEIGHBOR && s.frozen.mask(i) != 0;
    const uint64_t key = rank_key<RULE>(q, g, s.tabu.mask(i) != 0, frozen, st, banned0, banned1);
    best = key < best ? key : best;
  });
  if (APPLY) s.overflow |= blk::any(overflow < 0) ? -1 : 0;
  return blk::argmin(best);
}

}  // namespace BAND_NS
