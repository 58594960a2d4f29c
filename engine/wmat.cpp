#include "wmat.h"

#include <string>
#include <vector>

#include <cuda_runtime.h>

#include "../frontend/vexa_records.h"
#include "messages.h"

namespace BAND_NS {

void WMAT::load(const vexa::Model::Impl& model) {
  if (n > N) {
    error_exit("QUBO probmem bit (" + std::to_string(n) + ") exceeds Program supporting bit (" +
               std::to_string(N) + ")");
  }
  const vexa::MAT& mat = model.mat;
  for (int i = 0; i < N; ++i) {
    int32_t* row = w + static_cast<size_t>(N) * i;
    for (int j = 0; j < N; ++j) {
      int32_t value;
      if (i < n && j < n) {
        value = static_cast<int32_t>(static_cast<uint32_t>(mat.getter(mat, i, j)));
      } else {
        value = i == j ? 255 : 0;
      }
      row[perm(j)] = value;
    }
    d[perm(i)] = row[perm(i)];
  }
}

int64_t WMAT::compEnergy(INST_t& record) const {
  std::vector<int64_t> row_sums(static_cast<size_t>(n), 0);
  auto bit = [&record](int k) { return (record.bits[k / 64] >> (k % 64)) & 1; };
  for (int i = 0; i < n; ++i) {
    if (!bit(i)) continue;
    const int32_t* row = w + static_cast<size_t>(N) * i;
    for (int j = i; j < n; ++j) {
      if (bit(j)) row_sums[i] += row[perm(j)];
    }
  }
  int64_t energy = 0;
  for (int64_t sum : row_sums) energy += sum;
  record.energy = energy;
  return energy;
}

WMAT* WMAT::build(const vexa::Model::Impl& model) {
  void* block = nullptr;
  if (cudaMallocHost(&block, sizeof(WMAT)) != cudaSuccess || block == nullptr) {
    error_exit("Insufficient Host memory.");
  }
  WMAT* wmat = static_cast<WMAT*>(block);
  wmat->n = model.n;
  wmat->load(model);
  return wmat;
}

void WMAT::operator delete(void* p) { CUDA_CHECK(cudaFreeHost(p)); }

}  // namespace BAND_NS
