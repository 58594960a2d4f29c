// Call counters for tests.
#include "stats.h"

#include "cpudev_stats.h"

namespace cpudev {
namespace counters {
// Bumped through counters::add with relaxed ordering, so reading a count orders no other memory.
std::atomic<uint64_t> mallocs, frees, host_allocs, host_frees, h2d_copies, h2d_bytes, d2h_copies,
    d2h_bytes, symbol_copies, memsets, launches;
}

namespace {
// Lists each counter once for reset_stats; a counter added above must be added here too.
std::atomic<uint64_t>* const all[] = {
    &counters::mallocs,    &counters::frees,         &counters::host_allocs,
    &counters::host_frees, &counters::h2d_copies,    &counters::h2d_bytes,
    &counters::d2h_copies, &counters::d2h_bytes,     &counters::symbol_copies,
    &counters::memsets,    &counters::launches};
}

Stats stats() {
  using namespace counters;
  auto get = [](const std::atomic<uint64_t>& c) { return c.load(std::memory_order_relaxed); };
  // Each load is separate, so a snapshot taken during other calls may mix counts from before and
  // after one.
  return Stats{get(mallocs),    get(frees),     get(host_allocs),   get(host_frees),
               get(h2d_copies), get(h2d_bytes), get(d2h_copies),    get(d2h_bytes),
               get(symbol_copies), get(memsets), get(launches)};
}

void reset_stats() {
  // One store per counter: the reset is not atomic as a whole.
  for (auto* counter : all) counter->store(0, std::memory_order_relaxed);
}

}  // namespace cpudev
