// Device and page-locked memory: blocks of system_memory.h, with device memory counted per
// device.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "config.h"
#include "error.h"
#include "stats.h"
#include "stream.h"
#include "system_memory.h"

namespace cpudev {
namespace {

// device >= 0 marks device memory that counts toward that device's total.
struct Allocation {
  size_t size;
  int device;  // -1 = page-locked host memory
};

// One table holds both device and page-locked allocations; used holds each device's bytes in use.
struct Heap {
  std::mutex mutex;
  std::unordered_map<void*, Allocation> blocks;
  uint64_t used[kMaxDevices] = {};
};
Heap& heap = *new Heap;  // never destroyed: frees may come during process exit

cudaError_t allocate(void** ptr, size_t size, int device) {
  std::lock_guard<std::mutex> lock(heap.mutex);
  // Free space is device_memory minus used. The min keeps it from going below zero. With 1000
  // bytes and 900 used, 100 bytes fit and 101 fail. Host allocations (device -1) count toward no
  // limit.
  if (device >= 0 && size > device_memory() - std::min(heap.used[device], device_memory()))
    return cudaErrorMemoryAllocation;
  void* p = take_memory(size);
  if (p == nullptr) return cudaErrorMemoryAllocation;
  heap.blocks.emplace(p, Allocation{size, device});
  if (device >= 0) heap.used[device] += size;
  *ptr = p;
  return cudaSuccess;
}

// Frees p when it was allocated as the given sort (device or host) of memory. The block goes
// back outside the lock: unmapping a large one takes a while.
cudaError_t release(void* p, bool device_memory_wanted) {
  size_t size = 0;
  {
    std::lock_guard<std::mutex> lock(heap.mutex);
    auto it = heap.blocks.find(p);
    // The pointer must be known and of the asked kind. cudaFree of page-locked memory, or
    // cudaFreeHost of device memory, fails and keeps the block.
    if (it == heap.blocks.end() || (it->second.device >= 0) != device_memory_wanted)
      return cudaErrorInvalidValue;
    size = it->second.size;
    if (it->second.device >= 0) heap.used[it->second.device] -= size;
    heap.blocks.erase(it);
  }
  give_back_memory(p, size);
  return cudaSuccess;
}

}  // namespace
}  // namespace cpudev

cudaError_t cudaMalloc(void** ptr, size_t size) {
  if (ptr == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  int device = 0;
  cudaError_t code = cpudev::current_device(&device);
  if (code != cudaSuccess) return cpudev::fail(code);
  // A size of zero succeeds with a null pointer, and only after the current device is checked.
  if (size == 0) {
    *ptr = nullptr;
    return cudaSuccess;
  }
  code = cpudev::allocate(ptr, size, device);
  if (code == cudaSuccess) cpudev::counters::add(cpudev::counters::mallocs);
  return cpudev::fail(code);
}

cudaError_t cudaFree(void* ptr) {
  // Freeing null succeeds without touching the last error.
  if (ptr == nullptr) return cudaSuccess;
  cudaError_t code = cpudev::release(ptr, true);
  if (code == cudaSuccess) cpudev::counters::add(cpudev::counters::frees);
  return cpudev::fail(code);
}

cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags) {
  constexpr unsigned int known =
      cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
  // Unknown flag bits are rejected. The known flags are accepted but do not change the allocation.
  if (ptr == nullptr || (flags & ~known) != 0) return cpudev::fail(cudaErrorInvalidValue);
  if (size == 0) {
    *ptr = nullptr;
    return cudaSuccess;
  }
  cudaError_t code = cpudev::allocate(ptr, size, -1);
  if (code == cudaSuccess) cpudev::counters::add(cpudev::counters::host_allocs);
  return cpudev::fail(code);
}

cudaError_t cudaMallocHost(void** ptr, size_t size) {
  return cudaHostAlloc(ptr, size, cudaHostAllocDefault);
}

cudaError_t cudaFreeHost(void* ptr) {
  if (ptr == nullptr) return cudaSuccess;
  cudaError_t code = cpudev::release(ptr, false);
  if (code == cudaSuccess) cpudev::counters::add(cpudev::counters::host_frees);
  return cpudev::fail(code);
}
