// Internal: the counters behind cpudev::stats().
#pragma once

#include <atomic>
#include <cstdint>

namespace cpudev::counters {

extern std::atomic<uint64_t> mallocs, frees, host_allocs, host_frees, h2d_copies, h2d_bytes,
    d2h_copies, d2h_bytes, symbol_copies, memsets, launches;

// Adds n, one by default, with relaxed ordering: the count stays exact but orders no other write.
inline void add(std::atomic<uint64_t>& counter, uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

}  // namespace cpudev::counters
