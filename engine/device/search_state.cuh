// The state of one block's search from one hand-out: per position (in the threads' registers
// on a GPU, see blk::Gains) the current bits, their flip gains, tabu marks and the best bits
// seen; block-shared the energies, the incremental hash of the current bits and the block's
// random generator.
//
// Gains: for variable k with local field h_k = sum over j != k of W(k, j) x_j, flipping k
// changes the energy by gain_k = (1 - 2 x_k) (W(k, k) + h_k). Gains are int32 (the band's
// arithmetic); energies are int64 and exact as long as no gain overflowed.
#pragma once

#include <cstdint>

#include "../band.h"
#include "../wmat.h"
#include "block.cuh"
#include "sparse_rows.cuh"
#include "sys.cuh"

namespace BAND_NS {

// The block's xorshift64 generator, stepped by the block's leader.
struct Rng {
  uint64_t s;
  __device__ __forceinline__ uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Uniform in lo .. hi (hi >= lo); the small modulo bias does not matter here.
  __device__ __forceinline__ int32_t range(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>((next() >> 33) % static_cast<uint64_t>(hi - lo + 1));
  }
};

// Hash key of variable k: the hash of a bit vector is the wrapping sum of the keys of its set
// variables, so a flip adds or subtracts one key.
__device__ __forceinline__ uint64_t variable_key(int k) {
  uint64_t z = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The part of the state that is the same in every thread and changes at most once per flip:
// block-shared, written by the block's leader only (keeps it out of the threads' registers).
struct SharedState {
  int64_t energy;       // of the current bits
  int64_t best_energy;  // of the best bits
  uint64_t hash;        // sum of variable_key over the set variables of the current bits
  Rng rng;              // the block's random numbers
  // The CPU's warm start: the energy of the bits that the state's gains belong to at the end
  // of the block's last search, and whether there was one (cleared when the block starts).
  int64_t x_energy;
  bool warm;
};

struct SearchState {
  blk::Gains gain;            // energy change of flipping the position's variable
  blk::LaneBits tabu;         // moves that are tabu (variables at or beyond n always)
  blk::LaneBits frozen;       // variables at or beyond n: never flipped
  blk::LaneBits x;            // current bits
  blk::LaneBits best;         // best bits seen in this search, once the search has ended
  int32_t overflow;           // sign bit set once a gain left the int32 range
};

// Leader only: the hash of a bit vector of N bits.
__device__ __forceinline__ uint64_t bits_hash(const uint64_t* words) {
  uint64_t hash = 0;
  for (int w = 0; w < WORDS; ++w)
    for (uint64_t b = words[w]; b; b &= b - 1) hash += variable_key(w * 64 + vexa_sys::lowest_bit(b));
  return hash;
}

// The sum of W(var(q), j) over the set variables j != var(q) below n, from the index of
// sparse rows.
__device__ __forceinline__ int64_t sparse_field(const SparseRows& rows, const uint64_t* words,
                                                int q, int n) {
  const int k = blk::var_at(q);
  if (k >= n) return 0;
  int64_t h = 0;
  const uint32_t end = rows.start[k + 1];
  for (uint32_t e = rows.start[k]; e < end; ++e) {
    const int j = blk::var_at(rows.col[e]);
    h += (words[j >> 6] >> (j & 63)) & 1u ? rows.val[e] : 0;
  }
  return h;
}

// CPU, dense rows whose gains cannot overflow: moves the bits of the block's last search to the
// new start by flipping the variables where they differ, one row pass each, when that reads
// fewer rows than summing the start's set rows. The gains, bits and energy are then those of the
// start, exactly as from scratch. False (nothing changed) when it does not pay or there was no
// last search.
__device__ __forceinline__ bool warm_start(SearchState& s, SharedState& sh, const WMAT& w,
                                           const uint64_t* words) {
#ifdef VEXA_GPU
  (void)s, (void)sh, (void)w, (void)words;
  return false;
#else
  if (!sh.warm) return false;
  auto start_mask = [&](int q) {
    const int k = blk::var_at(q);
    return -static_cast<int32_t>((words[k >> 6] >> (k & 63)) & 1u);
  };
  int differ = 0, set = 0;
  for (int q = 0; q < N; ++q) {
    const int32_t m = start_mask(q);
    differ += (m ^ s.x.m[q]) & 1;
    set += m & 1;
  }
  if (differ >= set) return false;
  int64_t energy = sh.x_energy;
  for (int fq = 0; fq < N; ++fq) {
    const int32_t before = s.x.m[fq];
    if (start_mask(fq) == before) continue;
    const int32_t* __restrict__ row = w.w + static_cast<size_t>(N) * blk::var_of(fq);
    energy += s.gain[fq];
    s.x.m[fq] = ~before;
    // The flipped variable's gain is pre-set so that the common update turns it into its
    // negation; every other gain changes by (1 - 2 x_q)(1 - 2 x_k) W(q, k), x_k flipped.
    s.gain[fq] = static_cast<int32_t>(static_cast<uint32_t>(row[fq]) -
                                      static_cast<uint32_t>(s.gain[fq]));
    for (int q = 0; q < N; ++q) {
      const uint32_t m = static_cast<uint32_t>(s.x.m[q] ^ before);
      s.gain[q] = static_cast<int32_t>(static_cast<uint32_t>(s.gain[q]) +
                                       ((static_cast<uint32_t>(row[q]) ^ m) - m));
    }
  }
  s.tabu = s.frozen;
  s.overflow = 0;
  sh.energy = sh.best_energy = energy;
  sh.hash = 0;
  return true;
#endif
}

// Starts a search from the bits in words (N bits, block-shared, already copied from the
// hand-out): clears bits at or beyond n in words and in s.x, computes every gain from scratch
// (from the index when rows are sparse) and the exact energy. Variables at or beyond n are
// never flipped. Unless rows.checked (some gain could overflow), every partial sum of a row
// fits int32 and the CPU adds dense rows in int32.
__device__ __forceinline__ void start_search(SearchState& s, SharedState& sh, const WMAT& w,
                                             uint64_t* words, const SparseRows& rows) {
  const int n = w.n;
  blk::leader([&] {
    for (int k = n; k < N; ++k) words[k >> 6] &= ~(1ull << (k & 63));
  });
  if (rows.layout == DENSE && !blk::FEW_COPIES && !rows.checked && warm_start(s, sh, w, words))
    return;
  blk::load_bits(s.x, words);

  int64_t twice_energy = 0;
  int32_t overflow = 0;
  // acc = sum of W(j, var(q)) over the set variables j, the diagonal included when set.
  auto set_row = [&](int j) -> const int32_t* {
    return (words[j >> 6] >> (j & 63)) & 1u ? w.w + static_cast<size_t>(N) * j : nullptr;
  };
  auto done = [&](int q, int i, int64_t acc) VEXA_INLINE {
    const int64_t diag = w.d[q];
    const bool set = s.x.mask(i) != 0;
    // gain = (1 - 2x)(W_qq + h_q), with h_q = acc - x W_qq
    const int64_t g = set ? -acc : acc + diag;
    overflow |= (g < INT32_MIN || g > INT32_MAX) ? -1 : 0;
    s.gain[i] = static_cast<int32_t>(g);
    const bool beyond = blk::var_of(q) >= n;
    s.frozen.clear_if(i, true);
    s.frozen.set_if(i, beyond);
    if (set) {
      twice_energy += acc + diag;  // 2E = sum over set i of (2 W_ii + h_i)
    }
  };
  if (rows.layout != DENSE)
    blk::for_positions([&](int q, int i) VEXA_INLINE {
      const int64_t own = s.x.mask(i) ? w.d[q] : 0;  // the diagonal joins a set variable's sum
      done(q, i, sparse_field(rows, words, q, n) + own);
    });
  else if (blk::FEW_COPIES || rows.checked)
    blk::column_sums<int64_t>(n, set_row, done);
  else
    blk::column_sums<int32_t>(n, set_row, done);
  s.tabu = s.frozen;
  const int64_t energy = blk::sum(twice_energy) / 2;
  s.overflow = blk::any(overflow != 0) ? -1 : 0;
  blk::leader([&] {
    sh.energy = sh.best_energy = energy;
    sh.hash = 0;  // bits_hash, when the search hashes
  });
}

}  // namespace BAND_NS
