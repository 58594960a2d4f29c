#include "wmat.h"

#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <cuda_runtime.h>

#include "../frontend/vexa_records.h"
#include "messages.h"

namespace BAND_NS {

namespace {

// Elements per helper thread at least: below that, starting a thread costs more than it saves.
constexpr size_t kWmatElementsPerThread = size_t(1) << 18;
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

// The rows of w, n and d from the model's element block, whose rows are mat.n elements of E.
template <class E>
void wmat_fill_rows(WMAT& m, const vexa::MAT& mat, int first, int end) {
  const E* elements = reinterpret_cast<const E*>(mat.data);
  for (int i = first; i < end; ++i) {
    int32_t* row = m.w + static_cast<size_t>(N) * i;
    if (i < m.n) {
      wmat_fill_model_row(row, elements + static_cast<size_t>(mat.n) * i, m.n);
    } else {
      wmat_fill_padding_row(row, i);
    }
    m.d[perm(i)] = row[perm(i)];
  }
}

// Row i through the model's getter, for a matrix record whose element block cannot be read
// directly; its errors (an index beyond the matrix) are the getter's.
void wmat_fill_row_by_getter(WMAT& m, const vexa::MAT& mat, int i) {
  int32_t* row = m.w + static_cast<size_t>(N) * i;
  for (int j = 0; j < N; ++j) {
    int32_t value;
    if (i < m.n && j < m.n) {
      value = static_cast<int32_t>(static_cast<uint32_t>(mat.getter(mat, i, j)));
    } else {
      value = i == j ? 255 : 0;
    }
    row[perm(j)] = value;
  }
  m.d[perm(i)] = row[perm(i)];
}

// Whether the record is a dense block of n x n (at least) elements of its own width.
bool wmat_readable(const vexa::MAT& mat, int n) {
  const bool width = (mat.bytes == 1 || mat.bytes == 2 || mat.bytes == 4 || mat.bytes == 8) &&
                     mat.bits == 8 * mat.bytes;
  return width && mat.n >= static_cast<uint32_t>(n) && (mat.data != nullptr || n == 0);
}

void wmat_fill_rows_of_width(WMAT& m, const vexa::MAT& mat, int first, int end) {
  switch (mat.bytes) {
    case 1: return wmat_fill_rows<int8_t>(m, mat, first, end);
    case 2: return wmat_fill_rows<int16_t>(m, mat, first, end);
    case 4: return wmat_fill_rows<int32_t>(m, mat, first, end);
    default: return wmat_fill_rows<int64_t>(m, mat, first, end);
  }
}

int wmat_load_threads() {
  const size_t wanted = static_cast<size_t>(N) * N / kWmatElementsPerThread;
  const size_t cores = std::thread::hardware_concurrency();
  const size_t threads = wanted < cores ? wanted : cores;
  return threads > 1 ? static_cast<int>(threads) : 1;
}

// Runs work on the calling thread and on up to helpers more; work shares the rows out itself,
// so fewer helpers (none could be started) only take longer.
template <class Work>
void wmat_run_parallel(int helpers, Work work) {
  std::vector<std::thread> started;
  try {
    for (int k = 0; k < helpers; ++k) started.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& t : started) t.join();
}

}  // namespace

void WMAT::load(const vexa::Model::Impl& model) {
  if (n > N) {
    error_exit("QUBO probmem bit (" + std::to_string(n) + ") exceeds Program supporting bit (" +
               std::to_string(N) + ")");
  }
  const vexa::MAT& mat = model.mat;
  if (!wmat_readable(mat, n)) {
    for (int i = 0; i < N; ++i) wmat_fill_row_by_getter(*this, mat, i);
    return;
  }
  std::atomic<int> next{0};
  wmat_run_parallel(wmat_load_threads() - 1, [&] {
    for (int first = next.fetch_add(kWmatRowsPerTake); first < N;
         first = next.fetch_add(kWmatRowsPerTake)) {
      const int end = first + kWmatRowsPerTake < N ? first + kWmatRowsPerTake : N;
      wmat_fill_rows_of_width(*this, mat, first, end);
    }
  });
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
