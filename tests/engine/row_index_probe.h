// The kernel tests' look at the running kernel's index of sparse rows (row_survey.cuh): its
// set-up record as the kernel left it, and a heap too small for its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/device/row_survey.cuh"
#include "tests/engine/kernel_host.h"

namespace kernel_test {

// A heap that holds the index's set-up record and its offsets, but not its entries.
inline size_t record_only_heap(int n) { return sizeof(RowIndex) + 4 * (n + 1) + 64; }

// The index's set-up record, read directly while the kernel runs once its index is ready;
// nullopt when the heap could not hold the record (NO_INDEX).
inline std::optional<RowIndex> row_index_of(KernelHost& host) {
  const uint64_t word = host.row_index();
  if (word == NO_INDEX) return std::nullopt;
  RowIndex x;
  cudaMemcpy(&x, reinterpret_cast<const void*>(static_cast<uintptr_t>(word)), sizeof x,
             cudaMemcpyDeviceToHost);
  return x;
}

}  // namespace kernel_test
