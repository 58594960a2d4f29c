// One core's memory bandwidth as a dense flip at N = 16384 sees it: the time to read one 64 KiB
// row of a 1 GiB matrix (16384 x 16384 int32) that is not in the cache, rows chosen at random,
// against a sequential read of the whole matrix. Each is measured on 4 KiB pages and on 2 MiB
// pages (madvise), and with the rows read plainly or with every page of the row prefetched
// first. Prints GB/s and microseconds per row; the flip bound is one row read.
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr size_t N = 16384;
constexpr size_t ROW = N * sizeof(int32_t);
constexpr size_t BYTES = N * ROW;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Sum of one row, so that the reads cannot be dropped.
int64_t row_sum(const int32_t* row, bool prefetch) {
  if (prefetch)
    for (size_t i = 0; i < N; i += 1024) __builtin_prefetch(row + i);
  int64_t s = 0;
  for (size_t i = 0; i < N; ++i) s += row[i];
  return s;
}

void measure(const char* pages, int32_t* m) {
  int64_t sink = 0;
  auto t = std::chrono::steady_clock::now();
  for (size_t r = 0; r < N; ++r) sink += row_sum(m + r * N, false);
  const double seq = seconds_since(t);
  std::printf("%s pages, sequential: %.2f GB/s\n", pages, BYTES / seq / 1e9);
  std::mt19937_64 rng(5);
  constexpr int ROWS = 20000;
  for (bool prefetch : {false, true}) {
    t = std::chrono::steady_clock::now();
    for (int k = 0; k < ROWS; ++k) sink += row_sum(m + (rng() % N) * N, prefetch);
    const double s = seconds_since(t);
    std::printf("%s pages, random rows%s: %.2f GB/s, %.2f us per 64 KiB row\n", pages,
                prefetch ? " (pages prefetched)" : "", ROWS * ROW / s / 1e9, s / ROWS * 1e6);
  }
  if (sink == 42) std::printf("\n");
}

}  // namespace

int main() {
  for (bool huge : {false, true}) {
    void* p = std::aligned_alloc(size_t(2) << 20, BYTES);
    if (p == nullptr) return 1;
    if (huge) madvise(p, BYTES, MADV_HUGEPAGE);
    std::memset(p, 1, BYTES);
    measure(huge ? "2 MiB" : "4 KiB", static_cast<int32_t*>(p));
    std::free(p);
  }
  return 0;
}
