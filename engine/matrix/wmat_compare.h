// Whether a band's weight matrix holds exactly what WMAT::load would make of a model record:
// the same n and, for every pair (i, j) below n, the record's weight as the band stores it.
// The rest of a loaded WMAT (the padding beyond n and the diagonal copy) follows from those,
// so the prepared-matrix cache reuses a matrix only when this holds.
#pragma once

#include "engine/band.h"
#include "engine/records/wmat.h"
#include "frontend/vexa_records.h"

namespace BAND_NS {

// Compares row by row on `threads` threads (the caller's included; at least 1) and stops at
// the first difference. Reads both records, changes neither.
bool wmat_holds_model(const WMAT& w, const vexa::Model::Impl& model, int threads);

// The same with a thread count chosen from n: one thread for small models, up to four.
bool wmat_holds_model(const WMAT& w, const vexa::Model::Impl& model);

}  // namespace BAND_NS
