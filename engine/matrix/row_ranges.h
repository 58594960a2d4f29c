// Work over the rows of a matrix shared by the calling thread and helper threads, for the
// host's passes over a whole weight matrix (its conversion, its comparison with a record).
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/band.h"

namespace BAND_NS {

// Threads for a pass over `weights` weights: one per per_thread of them, at most cap and the
// machine's hardware threads, and at least one (below per_thread weights a helper thread costs
// more than it saves).
inline int row_pass_threads(uint64_t weights, uint64_t per_thread, unsigned cap = INT_MAX) {
  const uint64_t wanted = weights / per_thread;
  // Read once: the count comes from a file of the system, which costs a small solve more
  // than its whole pass over the weights.
  static const uint64_t hardware = std::thread::hardware_concurrency();
  return static_cast<int>(std::max<uint64_t>(1, std::min<uint64_t>({wanted, cap, hardware})));
}

// Calls f(first, end) for ranges of per_take rows that together cover 0 .. rows - 1, on the
// calling thread and up to threads - 1 helpers, each taking the next range as it finishes one.
// A helper that cannot be started leaves its share to the others, so it only takes longer.
template <class F>
void for_row_ranges(int threads, int rows, int per_take, F f) {
  std::atomic<int> next{0};
  auto work = [&] {
    for (int first = next.fetch_add(per_take); first < rows; first = next.fetch_add(per_take))
      f(first, std::min(first + per_take, rows));
  };
  std::vector<std::thread> started;
  try {
    for (int k = 1; k < threads; ++k) started.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& t : started) t.join();
}

}  // namespace BAND_NS
