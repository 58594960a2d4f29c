/*
 * Copies a front-end solution into the record's bit words and prints the record as a row of bits
 * followed by its energy.
 */
#include "engine/records/inst.h"

#include "engine/solve/global_vars.h"
#include "frontend/vexa_records.h"

namespace BAND_NS {

void INST_t::load(const vexa::Sol& solution) {
  // Variables at or past the smaller of n and N are left untouched, so their earlier bits remain.
  const int n = solution.impl->n < N ? solution.impl->n : N;
  for (int k = 0; k < n; ++k) {
    const uint64_t mask = uint64_t{1} << (k % 64);
    if (solution.get(k)) {
      bits[k / 64] |= mask;
    } else {
      bits[k / 64] &= ~mask;
    }
  }
}

void INST_t::print(FILE* out) const {
  for (int k = 0; k < gv->n; ++k) {
    std::fprintf(out, "%1d", static_cast<int>((bits[k / 64] >> (k % 64)) & 1));
  }
  // The cast to long matches the %ld format on every platform.
  std::fprintf(out, "\n%ld\n", static_cast<long>(energy));
}

}  // namespace BAND_NS
