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

// A block's view of the index (block-shared, read-only once the set-up is done).
struct SparseRows {
  RowLayout layout;
  bool sparse;             // the rows are sparse enough for the index, whether or not the heap
                           // could hold it (the search's tuning follows the model, not the heap)
  bool thin;               // sparse, with at most THIN nonzeros per row on average (the same)
  bool checked;            // gains may overflow: check every dense update
  int32_t gain_lo;         // SPARSE_BUCKETS: the least gain any position can take
  int32_t gain_span;       // SPARSE_BUCKETS: the number of gain values from gain_lo on
  const uint32_t* start;   // n + 1 entry offsets
  const uint16_t* col;     // entry positions
  const int32_t* val;      // entry weights
};

}  // namespace BAND_NS
