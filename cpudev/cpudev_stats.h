// Test hooks of the CPU device: counters of allocations, copies and launches, and re-reading
// the device set from the environment.
#pragma once

#include <cstdint>

namespace cpudev {

// Calls counted since the start or the last reset_stats(), over all devices and threads.
// A copy is counted by its kind when it is issued (HostToDevice -> h2d, DeviceToHost -> d2h);
// cudaMemcpyToSymbol counts as symbol_copies only.
struct Stats {
  uint64_t mallocs;        // successful cudaMalloc of size > 0
  uint64_t frees;          // successful cudaFree of a non-null pointer
  uint64_t host_allocs;    // successful cudaMallocHost / cudaHostAlloc
  uint64_t host_frees;     // successful cudaFreeHost of a non-null pointer
  uint64_t h2d_copies;     // cudaMemcpy / cudaMemcpyAsync, host to device
  uint64_t h2d_bytes;
  uint64_t d2h_copies;     // cudaMemcpy / cudaMemcpyAsync, device to host
  uint64_t d2h_bytes;
  uint64_t symbol_copies;  // cudaMemcpyToSymbol
  uint64_t memsets;        // cudaMemset / cudaMemsetAsync
  uint64_t launches;       // launches accepted by cpudev::launch
};

// A snapshot of the counters (each read atomically; thread-safe).
Stats stats();

// Sets every counter to 0.
void reset_stats();

// Re-reads VEXA_CPUDEV_GPUS, VEXA_CPUDEV_MEMORY, VEXA_CPUDEV_OCCUPANCY and
// VEXA_CPUDEV_NO_IMAGE, for tests that change the device set.
// Call only while no device work is pending; allocations stay valid and are still counted
// against their device.
void reload_config();

}  // namespace cpudev
