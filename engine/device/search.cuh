// One block's search from one hand-out: a one-flip tabu search under one of the move rules of
// moves.cuh, with aspiration, optional visited-solution hashing, the hand-out's effort, and the
// kill byte and the solve's deadline polled every few hundred flips.
//
// Effort of a hand-out (defaults: batch_cycles = max(100, n), annealing_cycles = max(20, n/5)):
//   - at most 5 x batch_cycles flips (about 5n by default, the best setting on large models);
//   - the search ends early after batch_cycles flips without a new best of this search, or
//     3 x batch_cycles on dense rows (effort_of);
//   - RandomMin makes a random move with probability 1/4 x 2^-(flips / annealing_cycles), so
//     random moves fade out over the first few times annealing_cycles flips;
//   - the tabu tenure is drawn per hand-out from device_gp.tabu_cycles (tabu.cuh).
#pragma once

#include <cstdint>

#include "block.cuh"
#include "engine/band.h"
#include "engine/records/wmat.h"
#include "moves.cuh"
#include "rules.cuh"
#include "search_parts.cuh"
#include "search_state.cuh"
#include "sparse_rows.cuh"
#include "sys.cuh"
#include "tabu.cuh"

namespace BAND_NS {

struct Effort {
  int32_t flips;      // flip budget
  int32_t stall;      // flips without a new best that end the search
  int32_t annealing;  // flips per halving of RandomMin's random-move probability
};

// Dense rows stall three times as long: a search there finds its last new best within a few
// hundred flips, so the start of a hand-out (its gains, and its first flips, which cost more
// than later ones) weighs on every flip of it; the longer stall spreads that cost over more
// flips at the same energies. Sparse rows keep 1 x, where a longer stall finds no better cut.
__device__ __forceinline__ Effort effort_of(int32_t batch_cycles, int32_t annealing_cycles,
                                            const SparseRows& rows) {
  const int64_t batch = batch_cycles > 0 ? batch_cycles : 100;
  const int64_t flips = 5 * batch;
  const int64_t stall = rows.sparse ? batch : 3 * batch;
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < INT32_MAX - 1 ? v : INT32_MAX - 1);
  };
  return Effort{clamp(flips), clamp(stall), annealing_cycles > 0 ? annealing_cycles : 20};
}

struct Outcome {
  int32_t flips;  // flips made
  bool killed;    // the kill byte ended the search: no result
};

// The block-shared part of one search: its fixed options, and the state that only the leader
// updates once per flip (kept out of the threads' registers).
struct SearchShared {
  Effort effort;
  int32_t tenure;
  bool hashing;
  SparseRows rows;       // how the matrix is read (and whether dense updates are checked)
  const uint8_t* kill;   // the device state's kill byte
  int64_t deadline;      // clock_ns() at which searches end (the solve's time limit)
  SharedState state;
  Step step;             // the next step's ranking inputs
  bool improved;         // the last flip made a new best
  int32_t since_best;    // flips since the last new best
  int32_t improvements;  // new bests found after the start
  // clock_ns() when the best was found (the start if never improved): read at the first flip
  // after a run of new bests, or at the search's end, so that a descent, whose every flip is a
  // new best, reads the clock once (the time is at most a flip late).
  int64_t found_ns;
  bool found_pending;    // the best is newer than found_ns
  int32_t released;      // position whose tenure ended with the last flip, or -1
  int32_t last;          // position of the last flip, to be applied by the next pass; -1: none
  int32_t last_x;        // its bit before the flip, as 0 / -1
  TabuQueue queue;
  uint32_t visited[VISITED_SLOTS];
  // The device's parts of the search (search_parts.cuh).
  Start start;
  MoveChoice choice;
  BestBits best_bits;
};

__device__ __forceinline__ bool random_step(Rng& rng, int32_t flips, int32_t annealing) {
  const int32_t halvings = flips / annealing;
  const uint32_t limit = halvings > 30 ? 0u : (1u << 30) >> halvings;
  return static_cast<uint32_t>(rng.next() >> 32) < limit;
}

// Starts the search of a hand-out whose bits are in words (the device's Start).
__device__ __forceinline__ void begin_search(SearchState& s, SearchShared& sh, const WMAT& w,
                                             uint64_t* words) {
  clear_unused_bits(words, w.n);
  sh.start.begin(s, sh.state, w, words, sh.rows);
}

// Leader only: the ranking inputs of the next step, after `flips` flips, the last at position
// last (-1 before the first).
template <int RULE>
__device__ __forceinline__ void plan_step(SearchShared& sh, int last, int32_t flips) {
  Step& st = sh.step;
  const int64_t d = sh.state.best_energy - sh.state.energy;
  st.threshold = d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d);
  st.salt = static_cast<uint32_t>(sh.state.rng.next());
  if (RULE == RANDOM_MIN) st.random = random_step(sh.state.rng, flips, sh.effort.annealing);
  if (RULE == TWO_NEIGHBOR) {
    st.partner = last >= 0 && !st.partner;
    st.except = st.partner ? last : -1;
  }
  if (RULE == CYCLIC_MIN && last >= 0) st.window_start = (st.window_start + WINDOW_STRIDE) % N;
}

// Leader only: starts the search's bookkeeping.
template <int RULE>
__device__ __forceinline__ void open_search(SearchShared& sh, int n) {
  sh.step = Step{};
  sh.step.n = n;
  sh.step.except = -1;
  sh.step.partner_tabu = sh.rows.thin;
  sh.step.window_len = WINDOW_LEN;
  sh.step.window_start = sh.state.rng.range(0, N / WINDOW_ALIGN - 1) * WINDOW_ALIGN;
  sh.improved = false;
  sh.since_best = 0;
  sh.improvements = 0;
  sh.found_ns = vexa_sys::clock_ns();
  sh.found_pending = false;
  sh.released = -1;
  sh.last = -1;
  sh.last_x = 0;
  tabu_clear(sh.queue);
  if (sh.hashing) {
    visited_clear(sh.visited);
    visited_insert(sh.visited, sh.state.hash);
  }
  plan_step<RULE>(sh, -1, 0);
}

// Leader only: reads the clock for a best found since it was last read.
__device__ __forceinline__ void note_found(SearchShared& sh) {
  if (!sh.found_pending) return;
  sh.found_ns = vexa_sys::clock_ns();
  sh.found_pending = false;
}

// Leader only: books the flip of position q (xq its bit before the flip, gain its gain, tq
// whether it was tabu).
template <int RULE>
__device__ __forceinline__ void book_flip(SearchShared& sh, int q, int32_t xq, int32_t gain,
                                          bool tq, int32_t flips) {
  const uint64_t key = variable_key(var_of(q));
  sh.state.hash += xq ? 0 - key : key;
  sh.state.energy += gain;
  if (sh.hashing) visited_insert(sh.visited, sh.state.hash);
  sh.released = tabu_push(sh.queue, q, sh.tenure, tq);
  sh.last = q;
  sh.last_x = xq;
  sh.improved = sh.state.energy < sh.state.best_energy;
  if (sh.improved) {
    sh.state.best_energy = sh.state.energy;
    ++sh.improvements;
    sh.found_pending = true;
    sh.since_best = 0;
  } else {
    ++sh.since_best;
    note_found(sh);
  }
  plan_step<RULE>(sh, q, flips);
}

// True (in every thread) when flipping position q goes back to a visited solution without
// reaching a new best.
__device__ __forceinline__ bool revisits(const SearchState& s, const SearchShared& sh, int q) {
  const uint64_t k = variable_key(var_of(q));
  const uint64_t next = blk::mask_at(s.x, q) ? sh.state.hash - k : sh.state.hash + k;
  return visited_seen(sh.visited, next) && blk::value_at(s.gain, q) >= sh.step.threshold;
}

// Applies the last flip and ranks the moves: the next move's position, -1 when none is
// allowed, or UNRANKED. Dense gain updates are checked for overflow only when gains may
// overflow, in a pass of their own before the ranking. Sparse rows update a few gains and
// leave the ranking to next_move (on a GPU its pass is the one inlined rank-only copy).
template <int RULE>
__device__ __forceinline__ int apply_and_rank(SearchState& s, const WMAT& w, SearchShared& sh) {
  const int fq = sh.last;
  const Flip f{fq, sh.last_x, w.w + static_cast<size_t>(N) * var_of(fq),
               sh.released, sh.tenure > 0};
  if (sh.rows.layout != DENSE) return sh.choice.template follow<RULE>(s, f, sh.rows);
  if (!sh.rows.checked) return sh.choice.template pass<RULE, true>(s, f, sh.step);
  apply_checked(s, f);
  return sh.choice.template pass<RULE, false>(s, f, sh.step);
}

// The move taken: q, or the first ranking when q is UNRANKED. With hashing, a move back to a
// visited solution is banned for this step and the ranking repeated (twice at most) unless
// the move reaches a new best. One call of the ranking pass serves the first ranking and both
// retries (every inlined pass costs registers on a GPU); the banned positions are scalars, as
// an array indexed by the retry count would live in local memory there.
template <int RULE>
__device__ __forceinline__ int next_move(SearchState& s, SearchShared& sh, int q) {
  int banned0 = -1, banned1 = -1;
VEXA_ROLLED
  for (int retry = q == UNRANKED ? -1 : 0;; ++retry) {
    if (retry >= 0) {
      if (retry >= 2 || q < 0 || !sh.hashing || !revisits(s, sh, q)) break;
      (retry == 0 ? banned0 : banned1) = q;
    }
    q = sh.choice.template rank<RULE>(s, sh.rows, sh.step, banned0, banned1);
  }
  return q;
}

template <int RULE>
__device__ VEXA_SEARCH_ENTRY Outcome search(SearchState& s, const WMAT& w, SearchShared& sh) {
  blk::leader([&] { open_search<RULE>(sh, w.n); });
  sh.choice.template open<RULE>(s, sh.rows);
  Outcome out{0, false};
  // at_best tells that the applied bits s.x are the best seen; else BestBits has kept the way
  // back to them (s.best, or the CPU's trail), so a run of improving flips costs nothing per
  // flip. sh.improved: the last flip, not yet applied, makes a new best (read from
  // block-shared memory, which keeps it out of the registers).
  bool at_best = true;
  bool late = false;  // the deadline has passed: the search ends as if its effort were spent
  for (;;) {
    if ((out.flips & 255) == 0) {
      if (blk::any(vexa_sys::load_volatile(sh.kill) != 0)) {
        out.killed = true;
        return out;
      }
      late = blk::any(vexa_sys::clock_ns() >= sh.deadline);
    }
    // The last flip is applied by the next pass, and once more after the end only when it made
    // the best (its bits are then the result). One call of the applying pass serves both.
    const bool done = late || out.flips >= sh.effort.flips || sh.since_best >= sh.effort.stall;
    const bool apply = out.flips > 0 && (!done || sh.improved);
    if (apply && !sh.improved) sh.best_bits.keep(s, sh.last, at_best);
    if (apply) at_best = sh.improved;
    int q = apply ? apply_and_rank<RULE>(s, w, sh) : UNRANKED;
    if (done) break;
    q = next_move<RULE>(s, sh, q);
    if (q < 0) break;
    const int32_t xq = blk::mask_at(s.x, q);
    const int32_t gain = blk::value_at(s.gain, q);
    const bool tq = sh.tenure > 0 && blk::mask_at(s.tabu, q) != 0;
    const int32_t flips = ++out.flips;
    blk::leader([&] { book_flip<RULE>(sh, q, xq, gain, tq, flips); });
  }
  sh.best_bits.settle(s, at_best);
  blk::leader([&] { note_found(sh); });
  sh.start.end();  // the gains belong to the bits s.x: a next start may begin from them
  return out;
}

// Runs the search of the hand-out's algorithm index (an unknown index searches as MaxMin).
__device__ __forceinline__ Outcome run_search(int algorithm, SearchState& s, const WMAT& w,
                                              SearchShared& sh) {
  switch (algorithm) {
    case POSITIVE_MIN: return search<POSITIVE_MIN>(s, w, sh);
    case CYCLIC_MIN: return search<CYCLIC_MIN>(s, w, sh);
    case RANDOM_MIN: return search<RANDOM_MIN>(s, w, sh);
    case TWO_NEIGHBOR: return search<TWO_NEIGHBOR>(s, w, sh);
    default: return search<MAX_MIN>(s, w, sh);
  }
}

}  // namespace BAND_NS
