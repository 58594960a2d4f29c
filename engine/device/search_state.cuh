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

#include "block.cuh"
#include "engine/band.h"
#include "engine/records/wmat.h"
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

// Leader only: clears the bits at or beyond n of words (a hand-out's bits): those variables
// are never flipped.
__device__ __forceinline__ void clear_unused_bits(uint64_t* words, int n) {
  blk::leader([&] {
    for (int k = n; k < N; ++k) words[k >> 6] &= ~(1ull << (k & 63));
  });
}

// Starts a search from the bits in words (N bits, block-shared, already copied from the
// hand-out, bits at or beyond n cleared by clear_unused_bits): computes every gain from scratch
// (from the index when rows are sparse) and the exact energy, the sums accumulated as Acc: int32
// only where no partial sum of a row can leave it (!rows.checked). Variables at or beyond n are
// never flipped.
template <class Acc>
__device__ __forceinline__ void start_search(SearchState& s, SharedState& sh, const WMAT& w,
                                             uint64_t* words, const SparseRows& rows) {
  const int n = w.n;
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
    const bool beyond = var_of(q) >= n;
    s.frozen.clear_if(i, true);
    s.frozen.set_if(i, beyond);
    if (set) {
      twice_energy += acc + diag;  // 2E = sum over set i of (2 W_ii + h_i)
    }
  };
  // The diagonal joins a set variable's own sum.
  auto sparse_done = [&](int q, int i, int64_t h) VEXA_INLINE {
    done(q, i, h + (s.x.mask(i) ? w.d[q] : 0));
  };
  if (rows.layout != DENSE)
    blk::sparse_column_sums<Acc>(rows, words, n, sparse_done);
  else
    blk::column_sums<Acc>(n, set_row, done);
  s.tabu = s.frozen;
  const int64_t energy = blk::sum(twice_energy) / 2;
  s.overflow = blk::any(overflow != 0) ? -1 : 0;
  blk::leader([&] {
    sh.energy = sh.best_energy = energy;
    sh.hash = 0;  // bits_hash, when the search hashes
  });
}

}  // namespace BAND_NS
