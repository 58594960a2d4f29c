// Sparse rows, as the search reads them: an index of every row's nonzero weights, built once
// per GPU when the matrix is sparse enough (row_survey.cuh), so that a flip updates only the
// gains its row touches and a hand-out's start sums only the set variables' nonzeros.
//
// Layout (one device-heap allocation per part): start[k] .. start[k + 1] - 1 are the entries of
// the row of variable k < n; entry e holds the position col[e] of a column j != k with
// W(k, j) != 0 and that weight val[e]. The diagonal stays in WMAT::d.
#pragma once

#include <cstdint>

#include "engine/band.h"

namespace BAND_NS {

// How the kernel reads the rows of this GPU's matrix.
enum RowLayout : int32_t {
  DENSE = 0,          // whole rows of the WMAT
  SPARSE = 1,         // the index; the move choice sweeps every position
  SPARSE_CHUNKS = 2,  // the index, and the move choice through chunk minima (CPU only)
  SPARSE_BUCKETS = 3, // the index, and the move choice through gain buckets (CPU only)
};

// Most gain values that the gain buckets hold: rows of small integer weights, such as a
// Max-Cut graph of degree 63 or less.
constexpr int64_t BUCKETED_GAINS = 128;

// Rows of at most THIN nonzeros on average (a graph of degree 3 or less) tune the search
// apart: a longer tenure, which the pair moves' partner respects (tabu.cuh, moves.cuh).
constexpr int64_t THIN = 3;

// Whether n variables with `nonzeros` off-diagonal nonzero weights in all are sparse rows
// (SparseRows::sparse): below min(0.2, max(0.07, n / 20000)) N nonzeros per row on average,
// where the CPU's index pays against dense rows. Every device tunes its search by it (the
// tenure, the stall, the pair moves' partner: tabu.cuh, search.cuh), whichever rows it reads,
// so that a model is searched alike on every device.
__device__ __forceinline__ bool sparse_enough(int n, int64_t nonzeros) {
  const int64_t share = n < 1400 ? 1400 : (n > 4000 ? 4000 : n);  // 20000 x the fraction
  return n > 0 && nonzeros * 20000 <= share * N * n;
}

// A block's view of the index (block-shared, read-only once the set-up is done).
struct SparseRows {
  RowLayout layout;
  bool sparse;             // sparse_enough: whatever the device reads and whether or not the
                           // heap could hold the index (the search's tuning follows the model)
  bool thin;               // sparse, with at most THIN nonzeros per row on average (the same)
  bool checked;            // gains may overflow: check every dense update
  int32_t gain_lo;         // SPARSE_BUCKETS: the least gain any position can take
  int32_t gain_span;       // SPARSE_BUCKETS: the number of gain values from gain_lo on
  const uint32_t* start;   // n + 1 entry offsets
  const uint16_t* col;     // entry positions
  const int32_t* val;      // entry weights
};

}  // namespace BAND_NS
