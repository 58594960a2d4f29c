// One block's search from one hand-out: a one-flip tabu search under one of the move rules of
// moves.cuh, with aspiration, optional visited-solution hashing, the hand-out's effort and the
// kill byte polled every few hundred flips.
//
// Effort of a hand-out (defaults: batch_cycles = max(100, n), annealing_cycles = max(20, n/5)):
//   - at most 5 x batch_cycles flips (about 5n by default, the best setting on large models);
//   - the search ends early after batch_cycles flips without a new best of this search;
//   - RandomMin makes a random move with probability 1/4 x 2^-(flips / annealing_cycles), so
//     random moves fade out over the first few times annealing_cycles flips;
//   - the tabu tenure is drawn per hand-out from device_gp.tabu_cycles (tabu.cuh).
#pragma once

#include <cstdint>

#include "../band.h"
#include "../wmat.h"
#include "block.cuh"
#include "moves.cuh"
#include "search_state.cuh"
#include "sys.cuh"
#include "tabu.cuh"

namespace BAND_NS {

struct Effort {
  int32_t flips;      // flip budget
  int32_t stall;      // flips without a new best that end the search
  int32_t annealing;  // flips per halving of RandomMin's random-move probability
};

__device__ __forceinline__ Effort effort_of(int32_t batch_cycles, int32_t annealing_cycles) {
  const int64_t batch = batch_cycles > 0 ? batch_cycles : 100;
  const int64_t flips = 5 * batch;
  return Effort{static_cast<int32_t>(flips < INT32_MAX - 1 ? flips : INT32_MAX - 1),
                static_cast<int32_t>(batch),
                annealing_cycles > 0 ? annealing_cycles : 20};
}

struct Outcome {
  int32_t flips;         // flips made
  int32_t improvements;  // new bests found after the start
  int64_t found_ns;      // clock_ns() when the best was found (the start if never improved)
  bool killed;           // the kill byte ended the search: no result
};

// Options of one search that stay fixed for its length.
struct SearchSetup {
  Effort effort;
  int32_t tenure;
  bool hashing;
  uint64_t* visited;   // block-shared table of VISITED_SLOTS hashes
  const uint8_t* kill;  // the device state's kill byte
};

__device__ __forceinline__ int32_t aspiration_threshold(const SearchState& s) {
  const int64_t d = s.best_energy - s.energy;
  return d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d);
}

__device__ __forceinline__ bool random_step(Rng& rng, int32_t flips, int32_t annealing) {
  const int32_t halvings = flips / annealing;
  const uint32_t limit = halvings > 30 ? 0u : (1u << 30) >> halvings;
  return static_cast<uint32_t>(rng.next() >> 32) < limit;
}

// Next move's key; with hashing, a move back to a visited solution is banned for this step
// and the ranking repeated (twice at most) unless the move reaches a new best.
template <int RULE, bool APPLY>
__device__ __forceinline__ uint64_t choose(SearchState& s, const Flip& f, Step& st,
                                           const SearchSetup& setup) {
  st.banned[0] = st.banned[1] = -1;
  uint64_t key = move_pass<RULE, APPLY>(s, f, st);
  if (!setup.hashing) return key;
  for (int retry = 0; retry < 2 && key != blk::NO_KEY; ++retry) {
    const int q = blk::key_position(key);
    const uint64_t k = variable_key(blk::var_of(q));
    const uint64_t next = blk::mask_at(s.x, q) ? s.hash - k : s.hash + k;
    if (!visited_seen(setup.visited, next) || blk::value_at(s.gain, q) < st.threshold) break;
    st.banned[retry] = q;
    key = move_pass<RULE, false>(s, f, st);
  }
  return key;
}

template <int RULE>
__device__ __forceinline__ Outcome search(SearchState& s, const WMAT& w, const SearchSetup& setup) {
  const int n = w.n;
  Outcome out{0, 0, vexa_sys::clock_ns(), false};
  Step st{};
  st.n = n;
  st.except = -1;
  st.window_len = n / 4 > 1 ? n / 4 : 1;
  const int stride = st.window_len / 16 > 1 ? st.window_len / 16 : 1;
  st.window_start = n > 0 ? s.rng.range(0, n - 1) : 0;
  if (setup.hashing) {
    visited_clear(setup.visited);
    visited_insert(setup.visited, s.hash);
  }
  Flip f{-1, 0, w.w, 0};
  bool save_best = false;
  int32_t since_best = 0;
  for (int32_t step = 0;; ++step) {
    if ((step & 255) == 0 && blk::any(vexa_sys::load_volatile(setup.kill) != 0)) {
      out.killed = true;
      return out;
    }
    if (out.flips >= setup.effort.flips || since_best >= setup.effort.stall) break;
    st.step = step;
    st.threshold = aspiration_threshold(s);
    st.salt = static_cast<uint32_t>(s.rng.next());
    if (RULE == RANDOM_MIN) st.random = random_step(s.rng, out.flips, setup.effort.annealing);
    const uint64_t key = f.q < 0 ? choose<RULE, false>(s, f, st, setup)
                                 : choose<RULE, true>(s, f, st, setup);
    if (save_best) {
      s.best = s.x;
      save_best = false;
    }
    if (key == blk::NO_KEY) {
      f.q = -1;
      break;
    }
    const int q = blk::key_position(key);
    const int var = blk::var_of(q);
    const int32_t xq = blk::mask_at(s.x, q);
    s.energy += blk::value_at(s.gain, q);
    s.hash += xq ? 0 - variable_key(var) : variable_key(var);
    const int64_t until = static_cast<int64_t>(step) + 1 + setup.tenure;
    f = Flip{q, xq, w.w + static_cast<size_t>(N) * var,
             setup.tenure > 0 ? static_cast<int32_t>(until < INT32_MAX ? until : INT32_MAX - 1) : 0};
    ++out.flips;
    if (setup.hashing) visited_insert(setup.visited, s.hash);
    if (s.energy < s.best_energy) {
      s.best_energy = s.energy;
      ++out.improvements;
      out.found_ns = vexa_sys::clock_ns();
      save_best = true;
      since_best = 0;
    } else {
      ++since_best;
    }
    if (RULE == TWO_NEIGHBOR) {
      st.partner = !st.partner;
      st.except = st.partner ? q : -1;
    }
    if (RULE == CYCLIC_MIN && n > 0) st.window_start = (st.window_start + stride) % n;
  }
  if (save_best) {  // the last flip made the best: apply it to the bits
    st.banned[0] = st.banned[1] = -1;
    move_pass<RULE, true>(s, f, st);
    s.best = s.x;
  }
  return out;
}

// Runs the search of the hand-out's algorithm index (an unknown index searches as MaxMin).
__device__ __forceinline__ Outcome run_search(int algorithm, SearchState& s, const WMAT& w,
                                              const SearchSetup& setup) {
  switch (algorithm) {
    case POSITIVE_MIN: return search<POSITIVE_MIN>(s, w, setup);
    case CYCLIC_MIN: return search<CYCLIC_MIN>(s, w, setup);
    case RANDOM_MIN: return search<RANDOM_MIN>(s, w, setup);
    case TWO_NEIGHBOR: return search<TWO_NEIGHBOR>(s, w, setup);
    default: return search<MAX_MIN>(s, w, setup);
  }
}

}  // namespace BAND_NS
