#include "system_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace cpudev {
namespace {

constexpr size_t kAlignment = 256;

// Blocks from this size on (a large band's weight matrix) ask for huge pages: filling 1 GiB
// of fresh memory in 4 KiB pages costs a quarter of a million page faults.
constexpr size_t kHugePagesFrom = size_t(64) << 20;

// Under AddressSanitizer every block comes from its heap, whose red zones catch a kernel that
// reads or writes past a block.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapBlocks = false;
#else
constexpr bool kMapBlocks = true;
#endif

bool mapped(size_t bytes) { return kMapBlocks && bytes >= kSystemBlockBytes; }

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

}  // namespace

void* take_memory(size_t bytes) {
  if (mapped(bytes)) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (bytes >= kHugePagesFrom) prefer_huge_pages(p, bytes);
    return p;
  }
  const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  if (rounded < bytes) return nullptr;
  void* p = std::aligned_alloc(kAlignment, rounded);
  if (p != nullptr && rounded >= kHugePagesFrom) prefer_huge_pages(p, rounded);
  return p;
}

void give_back_memory(void* p, size_t bytes) {
  if (mapped(bytes)) {
    munmap(p, bytes);
  } else {
    std::free(p);
  }
}

}  // namespace cpudev
