// Work over the rows of a matrix shared by the calling thread and helper threads, for the
// host's passes over a whole weight matrix (its conversion, its comparison with a record).
#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "band.h"

namespace BAND_NS {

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
