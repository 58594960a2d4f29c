// The exact comparison of a band's weight matrix with a model record, parallel over rows.
#include "engine/matrix/wmat_compare.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/matrix/model_rows.h"
#include "engine/matrix/row_ranges.h"

namespace BAND_NS {

namespace wmat_compare_impl {

// Below this many weights a second thread costs more than it saves.
constexpr uint64_t WEIGHTS_PER_THREAD = uint64_t{1} << 20;
constexpr int MAX_THREADS = 4;
constexpr int ROWS_PER_TAKE = 16;

// Row i of the matrix against the record's row, plane by plane, so that the matrix (the larger
// of the two) is read in storage order; the record's row stays in cache across the planes.
template <typename E>
bool row_matches(const int32_t* stored, const E* row, int n) {
  int32_t diff = 0;
  for (int p = 0; p < P && p < n; ++p) {
    const int32_t* plane = stored + static_cast<size_t>(p) * T;
    const E* column = row + p;
    const int count = (n - p + P - 1) / P;
    for (int t = 0; t < count; ++t) diff |= plane[t] ^ static_cast<int32_t>(column[t * P]);
  }
  return diff == 0;
}

void compare_rows(const WMAT& w, const ModelRows& rows, int first, int last,
                  std::atomic<bool>& differs) {
  std::vector<int32_t> scratch;
  for (int i = first; i < last && !differs.load(std::memory_order_relaxed); ++i) {
    const int32_t* stored = w.w + static_cast<size_t>(N) * i;
    rows.with_row(i, scratch, [&](const auto* row) {
      if (!row_matches(stored, row, rows.n())) differs.store(true, std::memory_order_relaxed);
    });
  }
}

}  // namespace wmat_compare_impl

bool wmat_holds_model(const WMAT& w, const vexa::Model::Impl& model, int threads) {
  if (model.n < 0 || model.n > N || w.n != model.n) return false;
  const ModelRows rows(model);
  std::atomic<bool> differs{false};
  for_row_ranges(std::max(1, threads), model.n, wmat_compare_impl::ROWS_PER_TAKE,
                 [&](int first, int end) {
                   wmat_compare_impl::compare_rows(w, rows, first, end, differs);
                 });
  return !differs.load();
}

bool wmat_holds_model(const WMAT& w, const vexa::Model::Impl& model) {
  const uint64_t weights = static_cast<uint64_t>(model.n) * static_cast<uint64_t>(model.n);
  return wmat_holds_model(w, model,
                          row_pass_threads(weights, wmat_compare_impl::WEIGHTS_PER_THREAD,
                                           wmat_compare_impl::MAX_THREADS));
}

}  // namespace BAND_NS
