#include "engine/records/wmat.h"

#include <string>
#include <vector>

#include <cuda_runtime.h>

#include "engine/band/messages.h"
#include "engine/matrix/model_rows.h"
#include "engine/matrix/row_ranges.h"
#include "frontend/vexa_records.h"

namespace BAND_NS {

namespace {

// Elements per helper thread at least: below that, starting a thread costs more than it saves.
constexpr uint64_t kWmatElementsPerThread = uint64_t(1) << 18;
constexpr int kWmatRowsPerTake = 16;

// The low 32 bits of a model weight (two's complement), as the getter's value would give.
template <class E>
int32_t wmat_narrow(E v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// Row i < n from the model's row src (its first n elements): position q = p * T + t holds
// column j = t * P + p, columns from n on are 0.
template <class E>
void wmat_fill_model_row(int32_t* row, const E* src, int n) {
  for (int p = 0; p < P; ++p) {
    int32_t* plane = row + p * T;
    const int used = n > p ? (n - p + P - 1) / P : 0;  // t with t * P + p < n
    for (int t = 0; t < used; ++t) plane[t] = wmat_narrow(src[t * P + p]);
    for (int t = used; t < T; ++t) plane[t] = 0;
  }
}

// Row i >= n: no couplings, 255 on the diagonal.
void wmat_fill_padding_row(int32_t* row, int i) {
  for (int q = 0; q < N; ++q) row[q] = 0;
  row[perm(i)] = 255;
}

// Rows first .. end - 1 of w, and their entries of d.
void wmat_fill_rows(WMAT& m, const ModelRows& rows, int first, int end) {
  std::vector<int32_t> scratch;
  for (int i = first; i < end; ++i) {
    int32_t* row = m.w + static_cast<size_t>(N) * i;
    if (i < m.n) {
      rows.with_row(i, scratch, [&](const auto* src) { wmat_fill_model_row(row, src, m.n); });
    } else {
      wmat_fill_padding_row(row, i);
    }
    m.d[perm(i)] = row[perm(i)];
  }
}

}  // namespace

void WMAT::load(const vexa::Model::Impl& model) {
  if (n > N) {
    error_exit("QUBO probmem bit (" + std::to_string(n) + ") exceeds Program supporting bit (" +
               std::to_string(N) + ")");
  }
  const ModelRows rows(model);
  // The getter's errors (an index beyond the matrix) end the process: they stay on this thread.
  const int threads =
      rows.direct() ? row_pass_threads(static_cast<uint64_t>(N) * N, kWmatElementsPerThread) : 1;
  for_row_ranges(threads, N, kWmatRowsPerTake,
                 [&](int first, int end) { wmat_fill_rows(*this, rows, first, end); });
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
