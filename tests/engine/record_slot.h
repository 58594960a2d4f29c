// Model records built and destroyed in one place, so that a new record takes the address of
// an old one, as a program that builds, solves and destroys a model in a loop sees it.
#pragma once

#include <cstdint>
#include <new>

#include "frontend/vexa_records.h"

namespace engine_test {

class RecordSlot {
 public:
  // A record of n variables at 16 bits: `diagonal` on the whole diagonal, `coupling` at
  // (i, j) and (j, i), and set_count `writes` as weight writes through the handle would leave.
  vexa::Model::Impl& make(int n, int64_t diagonal, int i, int j, int64_t coupling,
                          int64_t writes) {
    auto* impl = new (storage_) vexa::Model::Impl(n, 16);
    for (int k = 0; k < n; ++k) impl->mat.setter(impl->mat, k, k, diagonal);
    impl->mat.setter(impl->mat, i, j, coupling);
    impl->mat.setter(impl->mat, j, i, coupling);
    impl->set_count = writes;
    return *impl;
  }
  void destroy(vexa::Model::Impl& impl) { impl.~Impl(); }

 private:
  alignas(vexa::Model::Impl) unsigned char storage_[sizeof(vexa::Model::Impl)];
};

// Energy of a result's bits under the record's own weights (read through its getter).
inline int64_t record_energy(const vexa::Model::Impl& model, const vexa::Sol::Impl& sol) {
  auto bit = [&sol](int k) { return (sol.bits[k / 64] >> (k % 64)) & 1; };
  int64_t energy = 0;
  for (int i = 0; i < model.n; ++i) {
    if (!bit(i)) continue;
    for (int j = i; j < model.n; ++j)
      if (bit(j)) energy += model.mat.getter(model.mat, i, j);
  }
  return energy;
}

}  // namespace engine_test
