// The device heap of device-side allocation: its size limit per device, and the allocations
// that kernels make from it (blocks of system_memory.h).
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "config.h"
#include "error.h"
#include "stream.h"
#include "system_memory.h"

namespace {

// One per device. The limit applies only once limited is set. used is the sum of live block sizes,
// and blocks gives heap_free each block's size.
struct Heap {
  std::atomic<bool> limited{false};
  std::atomic<size_t> limit{0};
  std::mutex mutex;
  size_t used = 0;
  std::unordered_map<void*, size_t> blocks;
};

// Never destroyed: block threads may still allocate while the process exits.
Heap* const heaps = new Heap[cpudev::kMaxDevices];

size_t heap_limit(int device) {
  const Heap& h = heaps[device];
  // Until cudaDeviceSetLimit is called, the limit is the device's whole memory.
  return h.limited ? h.limit.load() : static_cast<size_t>(cpudev::device_memory());
}

}  // namespace

cudaError_t cudaDeviceSetLimit(cudaLimit limit, size_t value) {
  if (limit != cudaLimitMallocHeapSize) return cpudev::fail(cudaErrorInvalidValue);
  int device = 0;
  const cudaError_t code = cpudev::current_device(&device);
  if (code != cudaSuccess) return cpudev::fail(code);
  heaps[device].limit = value;
  heaps[device].limited = true;
  return cudaSuccess;
}

cudaError_t cudaDeviceGetLimit(size_t* value, cudaLimit limit) {
  if (value == nullptr || limit != cudaLimitMallocHeapSize) return cpudev::fail(cudaErrorInvalidValue);
  int device = 0;
  const cudaError_t code = cpudev::current_device(&device);
  if (code != cudaSuccess) return cpudev::fail(code);
  *value = heap_limit(device);
  return cudaSuccess;
}

namespace cpudev {

void* heap_allocate(size_t bytes) {
  int device = 0;
  if (bytes == 0 || current_device(&device) != cudaSuccess) return nullptr;
  Heap& h = heaps[device];
  std::lock_guard<std::mutex> lock(h.mutex);
  const size_t limit = heap_limit(device);
  // Two comparisons, so that used + bytes cannot overflow. used can exceed a limit that was
  // lowered later. With limit 100 and used 60, 40 bytes fit but 41 fail.
  if (h.used > limit || bytes > limit - h.used) return nullptr;
  void* p = cpudev::take_memory(bytes);
  if (p == nullptr) return nullptr;
  h.used += bytes;
  h.blocks.emplace(p, bytes);
  return p;
}

void heap_free(void* p) {
  if (p == nullptr) return;
  // Every device's heap is searched, not only the current device's. A pointer found in none is
  // ignored.
  for (int device = 0; device < cpudev::kMaxDevices; ++device) {
    Heap& h = heaps[device];
    std::unique_lock<std::mutex> lock(h.mutex);
    const auto it = h.blocks.find(p);
    if (it == h.blocks.end()) continue;
    const size_t bytes = it->second;
    h.used -= bytes;
    h.blocks.erase(it);
    // The memory goes back after the lock is released, so other allocations on this device are not
    // held up.
    lock.unlock();
    give_back_memory(p, bytes);
    return;
  }
}

}  // namespace cpudev
