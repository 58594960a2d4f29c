// Device and page-locked memory: limits per device, alignment, frees, argument errors, and
// freed blocks leaving the process.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cpudev/cpudev_launch.h"
#include "runtime_env.h"

namespace {

// Whether a page of [p, p + bytes) is resident in the process; an unmapped range has none.
bool any_page_resident(void* p, size_t bytes) {
  // The page size is read at run time so that the rounding below matches the host.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The range is shrunk to the whole pages inside it: first rounds p up and end rounds p + bytes
  // down. With 4096-byte pages, p = 0x1010 and bytes = 0x3000 give first 0x2000 and end 0x4000, so
  // two pages are queried.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  // mincore writes one byte per page, so the vector needs one entry per whole page.
  std::vector<unsigned char> resident((end - first) / page);
  // mincore fails on a range with unmapped pages, and that case counts as not resident.
  if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return false;
  // Only the low bit of each byte marks a page as resident.
  for (unsigned char r : resident)
    if (r & 1) return true;
  return false;
}

TEST_F(DeviceSet, DeviceAllocationBeyondTheMemorySizeFails) {
  // With these settings, two 600000-byte blocks overrun device 0 while one 1048576-byte block
  // fits, as the calls below show.
  Configure("2", "1048576");
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, 600000), cudaSuccess);
  // The second block would bring device 0 to 1,200,000 bytes, so it fails, and the same error
  // becomes the last error.
  EXPECT_EQ(cudaMalloc(&b, 600000), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);

  // Each device has its own memory; page-locked memory counts against none.
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  // The same size fits on device 1, since device 0's block does not count against it.
  ASSERT_EQ(cudaMalloc(&b, 600000), cudaSuccess);
  void* host = nullptr;
  // 4 MiB of page-locked memory is more than either device holds, yet it succeeds.
  ASSERT_EQ(cudaMallocHost(&host, 4 << 20), cudaSuccess);
  EXPECT_EQ(cudaFree(b), cudaSuccess);

  // A free gives the memory back to the device it came from, whatever the current device.
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  // A full 1048576 bytes fit only if a's 600000 bytes went back to device 0.
  ASSERT_EQ(cudaMalloc(&a, 1048576), cudaSuccess);
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(host), cudaSuccess);
}

TEST_F(DeviceSet, SizeBeyondAnyMemoryFails) {
  // Even with the memory size set to the largest size_t, a SIZE_MAX request must still fail in the
  // allocation itself.
  Configure("1", "18446744073709551615");
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, SIZE_MAX), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMallocHost(&p, SIZE_MAX), cudaErrorMemoryAllocation);
}

TEST(Memory, AllocationsAreAlignedAndCounted) {
  // Counters start from zero so that the totals below count only this test's calls.
  cpudev::reset_stats();
  std::vector<void*> device(3), host(3);
  for (int i = 0; i < 3; ++i) {
    // Sizes 1, 101 and 201 are not multiples of 256, yet every block must start on a 256-byte
    // boundary.
    ASSERT_EQ(cudaMalloc(&device[i], 1 + 100 * i), cudaSuccess);
    // Both cudaMallocHost and cudaHostAlloc count as host allocations, which gives three in all.
    ASSERT_EQ(i == 0 ? cudaMallocHost(&host[i], 8) : cudaHostAlloc(&host[i], 8, cudaHostAllocDefault),
              cudaSuccess);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(device[i]) % 256, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host[i]) % 256, 0u);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cudaFree(device[i]), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(host[i]), cudaSuccess);
  }
  cpudev::Stats s = cpudev::stats();
  EXPECT_EQ(s.mallocs, 3u);
  EXPECT_EQ(s.frees, 3u);
  EXPECT_EQ(s.host_allocs, 3u);
  EXPECT_EQ(s.host_frees, 3u);
}

TEST(Memory, FreeRefusesPointersItDidNotHandOut) {
  void* device = nullptr;
  void* host = nullptr;
  ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&host, 64), cudaSuccess);
  int local = 0;
  // Each free checks the pointer against its own kind of memory, so a page-locked block is refused
  // by cudaFree and a device block by cudaFreeHost.
  EXPECT_EQ(cudaFree(host), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(device), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(&local), cudaErrorInvalidValue);
  // Freeing null is a no-op that succeeds for both kinds.
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(nullptr), cudaSuccess);
  EXPECT_EQ(cudaFree(device), cudaSuccess);
  // Once freed, the block is no longer known, so a second free is refused.
  EXPECT_EQ(cudaFree(device), cudaErrorInvalidValue);  // twice
  EXPECT_EQ(cudaFreeHost(host), cudaSuccess);
}

TEST(Memory, RejectsBadArguments) {
  char a[8] = {}, b[8] = {};
  EXPECT_EQ(cudaMalloc(nullptr, 8), cudaErrorInvalidValue);
  void* p = nullptr;
  // 8 is not an accepted flag value.
  EXPECT_EQ(cudaHostAlloc(&p, 8, 8), cudaErrorInvalidValue);
  // Kind 5 is outside the copy directions.
  EXPECT_EQ(cudaMemcpy(a, b, 8, cudaMemcpyKind(5)), cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaMemcpy(nullptr, b, 8, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyAsync(a, nullptr, 8, cudaMemcpyHostToDevice, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemset(nullptr, 0, 8), cudaErrorInvalidValue);
  // A zero-byte copy succeeds even with null pointers.
  EXPECT_EQ(cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyHostToDevice), cudaSuccess);
}

TEST(Memory, SymbolCopyStaysInsideTheSymbol) {
  // The symbol holds 16 bytes, so offset plus count may reach 16 and no further.
  static int64_t symbol[2] = {0, 0};
  int64_t value = 42;
  cpudev::reset_stats();
  // Offset 8 with 8 bytes fills exactly the second element.
  EXPECT_EQ(cudaMemcpyToSymbol(symbol, &value, 8, 8), cudaSuccess);
  EXPECT_EQ(symbol[1], 42);
  // 9 + 8 = 17 overruns the 16 bytes by one.
  EXPECT_EQ(cudaMemcpyToSymbol(symbol, &value, 8, 9), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyToSymbol(symbol, &value, 17), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyToSymbol(symbol, &value, 8, 0, cudaMemcpyDeviceToHost),
            cudaErrorInvalidMemcpyDirection);
  // None of the refused copies wrote into the symbol.
  EXPECT_EQ(symbol[0], 0);
  // Only the one successful copy is counted.
  EXPECT_EQ(cpudev::stats().symbol_copies, 1u);
}

// A large block, once freed, leaves the process, however the blocks freed before it came and
// went: the host's allocator, after the free of a block it had mapped, keeps blocks of up to
// that size in its heap, where they stay resident after their free.
TEST(Memory, FreedLargeBlocksLeaveTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  // The skip applies because, under AddressSanitizer, freed blocks stay in its heap and never
  // leave the process.
  GTEST_SKIP() << "under AddressSanitizer every block comes from its heap";
#endif
  // Captureless lambdas convert to these function pointers, so one loop can drive each kind of
  // allocation alike.
  struct Kind {
    const char* name;
    void* (*take)(size_t);
    void (*give)(void*);
  };
  const Kind kinds[] = {
      {"device memory",
       [](size_t bytes) {
         void* p = nullptr;
         return cudaMalloc(&p, bytes) == cudaSuccess ? p : nullptr;
       },
       [](void* p) { EXPECT_EQ(cudaFree(p), cudaSuccess); }},
      {"page-locked memory",
       [](size_t bytes) {
         void* p = nullptr;
         return cudaMallocHost(&p, bytes) == cudaSuccess ? p : nullptr;
       },
       [](void* p) { EXPECT_EQ(cudaFreeHost(p), cudaSuccess); }},
      {"device heap", [](size_t bytes) { return cpudev::heap_allocate(bytes); },
       [](void* p) { cpudev::heap_free(p); }},
  };
  // The second block is half the size of the first, so it falls within the size the host allocator
  // keeps in its heap after the first block is freed.
  constexpr size_t kFirst = size_t(16) << 20, kSecond = size_t(8) << 20;
  for (const Kind& kind : kinds) {
    void* first = kind.take(kFirst);
    ASSERT_NE(first, nullptr) << kind.name;
    // Writing every byte makes each page resident before the free.
    std::memset(first, 1, kFirst);
    kind.give(first);
    void* second = kind.take(kSecond);
    ASSERT_NE(second, nullptr) << kind.name;
    std::memset(second, 1, kSecond);
    // This check guards the probe: without it, a probe that never finds pages would make the check
    // after the free pass vacuously.
    ASSERT_TRUE(any_page_resident(second, kSecond)) << kind.name;
    kind.give(second);
    // After the free, the block's pages must be unmapped or no longer resident.
    EXPECT_FALSE(any_page_resident(second, kSecond)) << kind.name;
  }
}

}  // namespace
