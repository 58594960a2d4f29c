// WMAT: a band's weight matrix as the search kernel reads it, copied to the devices byte for
// byte: N x N int32 weights whose columns are interleaved in P planes (column j of a row at
// perm(j), band.h), the diagonal again in the same order, then n.
// Variables beyond n get 255 on the diagonal and no couplings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/band.h"
#include "engine/records/inst.h"
#include "frontend/vexa.h"

namespace BAND_NS {

struct WMAT {
  int32_t w[N * N];  // weight (i, j) at element N * i + perm(j)
  int32_t d[N];      // weight (i, i) at element perm(i)
  int32_t n;         // the model's number of variables, 0..N

  // Fills w and d from the model's weights, using this record's n (set by the caller): the
  // elements are read straight from the matrix's block by its width, rows shared over the
  // host's cores for large bands. Ends the process when n exceeds N.
  void load(const vexa::Model::Impl& model);
  // Energy of the record's bits (variables below n), also stored into record.energy.
  int64_t compEnergy(INST_t& record) const;
  // A new page-locked WMAT loaded from the model, owned by the caller (release it with
  // delete). Ends the process with "Insufficient Host memory." when the allocation fails.
  static WMAT* build(const vexa::Model::Impl& model);
  // A WMAT lives in page-locked memory: released with cudaFreeHost.
  static void operator delete(void* p);
};

static_assert(sizeof(WMAT) == 4ull * N * N + 4ull * N + 4, "WMAT is 4N^2 + 4N + 4 bytes");
static_assert(offsetof(WMAT, d) == 4ull * N * N && offsetof(WMAT, n) == 4ull * N * N + 4ull * N);

}  // namespace BAND_NS
