// Device and page-locked memory: aligned host memory, with device memory counted per device.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "config.h"
#include "error.h"
#include "stats.h"
#include "stream.h"

namespace cpudev {
namespace {

constexpr size_t kAlignment = 256;

struct Allocation {
  size_t size;
  int device;  // -1 = page-locked host memory
};

struct Heap {
  std::mutex mutex;
  std::unordered_map<void*, Allocation> blocks;
  uint64_t used[kMaxDevices] = {};
};
Heap& heap = *new Heap;  // never destroyed: frees may come during process exit

// Blocks from this size on (a large band's weight matrix) ask for huge pages: filling 1 GiB
// of fresh memory in 4 KiB pages costs a quarter of a million page faults.
constexpr size_t kHugePagesFrom = size_t(64) << 20;

void prefer_huge_pages(void* p, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHuge - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

void* aligned(size_t size) {
  size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
  if (rounded < size) return nullptr;
  void* p = std::aligned_alloc(kAlignment, rounded);
  if (p != nullptr && rounded >= kHugePagesFrom) prefer_huge_pages(p, rounded);
  return p;
}

cudaError_t allocate(void** ptr, size_t size, int device) {
  std::lock_guard<std::mutex> lock(heap.mutex);
  if (device >= 0 && size > device_memory() - std::min(heap.used[device], device_memory()))
    return cudaErrorMemoryAllocation;
  void* p = aligned(size);
  if (p == nullptr) return cudaErrorMemoryAllocation;
  heap.blocks.emplace(p, Allocation{size, device});
  if (device >= 0) heap.used[device] += size;
  *ptr = p;
  return cudaSuccess;
}

// Frees p when it was allocated as the given sort (device or host) of memory.
cudaError_t release(void* p, bool device_memory_wanted) {
  std::lock_guard<std::mutex> lock(heap.mutex);
  auto it = heap.blocks.find(p);
  if (it == heap.blocks.end() || (it->second.device >= 0) != device_memory_wanted)
    return cudaErrorInvalidValue;
  if (it->second.device >= 0) heap.used[it->second.device] -= it->second.size;
  heap.blocks.erase(it);
  std::free(p);
  return cudaSuccess;
}

}  // namespace
}  // namespace cpudev

cudaError_t cudaMalloc(void** ptr, size_t size) {
  if (ptr == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  int device = 0;
  cudaError_t code = cpudev::current_device(&device);
  if (code != cudaSuccess) return cpudev::fail(code);
  if (size == 0) {
    *ptr = nullptr;
    return cudaSuccess;
  }
  code = cpudev::allocate(ptr, size, device);
  if (code == cudaSuccess) cpudev::counters::add(cpudev::counters::mallocs);
  return cpudev::fail(code);
}

cudaError_t cudaFree(void* ptr) {
  if (ptr == nullptr) return cudaSuccess;
  cudaError_t code = cpudev::release(ptr, true);
  if (code == cudaSuccess) cpudev::counters::add(cpudev::counters::frees);
  return cpudev::fail(code);
}

cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags) {
  constexpr unsigned int known =
      cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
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
