// Copies and fills: memcpy and memset run by the stream, in its order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "config.h"

#include "error.h"
#include "stats.h"
#include "stream.h"

namespace {

cudaError_t check_copy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  if (unsigned(kind) > unsigned(cudaMemcpyDefault)) return cudaErrorInvalidMemcpyDirection;
  if (count > 0 && (dst == nullptr || src == nullptr)) return cudaErrorInvalidValue;
  return cudaSuccess;
}

void count_copy(size_t count, cudaMemcpyKind kind) {
  using namespace cpudev::counters;
  if (kind == cudaMemcpyHostToDevice) {
    add(h2d_copies);
    add(h2d_bytes, count);
  } else if (kind == cudaMemcpyDeviceToHost) {
    add(d2h_copies);
    add(d2h_bytes, count);
  }
}

// Ring records, sequence words and the kill byte are small copies into memory that a running
// kernel reads (or writes) with atomics at the same time. Copying them with atomic loads and
// stores of whole words keeps each word intact and orders them like the device's own memory
// accesses; big copies (matrix, seeds) never overlap a kernel's accesses and use memcpy.
constexpr size_t kAtomicCopyLimit = 4096;

void copy_atomically(void* dst, const void* src, size_t count) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  bool words = (reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s)) % 8 == 0;
  while (count > 0 && (!words || reinterpret_cast<uintptr_t>(d) % 8 != 0 || count < 8)) {
    __atomic_store_n(d++, __atomic_load_n(s++, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
    --count;
  }
  for (; count >= 8; count -= 8, d += 8, s += 8) {
    uint64_t word = __atomic_load_n(reinterpret_cast<const uint64_t*>(s), __ATOMIC_ACQUIRE);
    __atomic_store_n(reinterpret_cast<uint64_t*>(d), word, __ATOMIC_RELEASE);
  }
  for (; count > 0; --count)
    __atomic_store_n(d++, __atomic_load_n(s++, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
}

// Copies from this size on (a large band's weight matrix) are shared over the host's cores, as
// a GPU's copy engine outruns one core's memcpy.
constexpr size_t kParallelCopyFrom = size_t(64) << 20;

void copy_in_parallel(void* dst, const void* src, size_t count) {
  const size_t parts = size_t(cpudev::host_threads());
  const size_t part = (count + parts - 1) / parts;
  auto copy_part = [=](size_t k) {
    const size_t first = k * part;
    if (first < count)
      std::memcpy(static_cast<char*>(dst) + first, static_cast<const char*>(src) + first,
                  std::min(part, count - first));
  };
  std::vector<std::thread> helpers;
  try {
    for (size_t k = 1; k < parts; ++k) helpers.emplace_back(copy_part, k);
  } catch (const std::system_error&) {
  }
  copy_part(0);
  for (size_t k = helpers.size() + 1; k < parts; ++k) copy_part(k);  // helpers not started
  for (std::thread& t : helpers) t.join();
}

std::function<void()> copy_work(void* dst, const void* src, size_t count) {
  return [dst, src, count] {
    if (count <= kAtomicCopyLimit) copy_atomically(dst, src, count);
    else if (count < kParallelCopyFrom) std::memcpy(dst, src, count);
    else copy_in_parallel(dst, src, count);
  };
}

// Copies and fills up to this size are short work: on an idle stream they run at once on the
// calling thread, where handing them to the stream's worker and waking the caller again would
// cost more than the copy itself.
constexpr size_t kShortWork = size_t(256) << 10;

std::function<void()> fill_work(void* ptr, int value, size_t count) {
  return [ptr, value, count] {
    if (count > 0) std::memset(ptr, value, count);
  };
}

}  // namespace

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  cudaError_t code = check_copy(dst, src, count, kind);
  if (code != cudaSuccess) return cpudev::fail(code);
  count_copy(count, kind);
  return cpudev::fail(
      cpudev::run_on_default_stream(copy_work(dst, src, count), count <= kShortWork));
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind,
                            cudaStream_t handle) {
  cudaError_t code = check_copy(dst, src, count, kind);
  if (code != cudaSuccess) return cpudev::fail(code);
  std::shared_ptr<cpudev::Stream> stream = cpudev::resolve(handle, &code);
  if (!stream) return cpudev::fail(code);
  count_copy(count, kind);
  // A short copy on an idle non-blocking stream (a ring record, a sequence word) is made at
  // once: nothing can observe the difference.
  if (count <= kShortWork && !stream->blocking && stream->run_if_idle(copy_work(dst, src, count)))
    return cudaSuccess;
  return cpudev::fail(cpudev::submit(stream, copy_work(dst, src, count)));
}

cudaError_t cudaMemset(void* ptr, int value, size_t count) {
  if (count > 0 && ptr == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  cpudev::counters::add(cpudev::counters::memsets);
  return cpudev::fail(
      cpudev::run_on_default_stream(fill_work(ptr, value, count), count <= kShortWork));
}

cudaError_t cudaMemsetAsync(void* ptr, int value, size_t count, cudaStream_t handle) {
  if (count > 0 && ptr == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  cudaError_t code = cudaSuccess;
  std::shared_ptr<cpudev::Stream> stream = cpudev::resolve(handle, &code);
  if (!stream) return cpudev::fail(code);
  cpudev::counters::add(cpudev::counters::memsets);
  if (count <= kShortWork && !stream->blocking && stream->run_if_idle(fill_work(ptr, value, count)))
    return cudaSuccess;
  return cpudev::fail(cpudev::submit(stream, fill_work(ptr, value, count)));
}

namespace cpudev::detail {

cudaError_t copy_to_symbol(void* symbol, size_t symbol_size, const void* src, size_t count,
                           size_t offset, cudaMemcpyKind kind) {
  if (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDeviceToDevice &&
      kind != cudaMemcpyDefault)
    return fail(cudaErrorInvalidMemcpyDirection);
  if (offset > symbol_size || count > symbol_size - offset || (count > 0 && src == nullptr))
    return fail(cudaErrorInvalidValue);
  counters::add(counters::symbol_copies);
  return fail(run_on_default_stream(copy_work(static_cast<char*>(symbol) + offset, src, count),
                                    count <= kShortWork));
}

}  // namespace cpudev::detail
