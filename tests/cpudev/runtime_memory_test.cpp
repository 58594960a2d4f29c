// Device and page-locked memory: limits per device, alignment, frees, argument errors.
#include <cstdint>
#include <vector>

#include "runtime_env.h"

namespace {

TEST_F(DeviceSet, DeviceAllocationBeyondTheMemorySizeFails) {
  Configure("2", "1048576");
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, 600000), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&b, 600000), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);

  // Each device has its own memory; page-locked memory counts against none.
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, 600000), cudaSuccess);
  void* host = nullptr;
  ASSERT_EQ(cudaMallocHost(&host, 4 << 20), cudaSuccess);
  EXPECT_EQ(cudaFree(b), cudaSuccess);

  // A free gives the memory back to the device it came from, whatever the current device.
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&a, 1048576), cudaSuccess);
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(host), cudaSuccess);
}

TEST_F(DeviceSet, SizeBeyondAnyMemoryFails) {
  Configure("1", "18446744073709551615");
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, SIZE_MAX), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMallocHost(&p, SIZE_MAX), cudaErrorMemoryAllocation);
}

TEST(Memory, AllocationsAreAlignedAndCounted) {
  cpudev::reset_stats();
  std::vector<void*> device(3), host(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(cudaMalloc(&device[i], 1 + 100 * i), cudaSuccess);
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
  EXPECT_EQ(cudaFree(host), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(device), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(&local), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(nullptr), cudaSuccess);
  EXPECT_EQ(cudaFree(device), cudaSuccess);
  EXPECT_EQ(cudaFree(device), cudaErrorInvalidValue);  // twice
  EXPECT_EQ(cudaFreeHost(host), cudaSuccess);
}

TEST(Memory, RejectsBadArguments) {
  char a[8] = {}, b[8] = {};
  EXPECT_EQ(cudaMalloc(nullptr, 8), cudaErrorInvalidValue);
  void* p = nullptr;
  EXPECT_EQ(cudaHostAlloc(&p, 8, 8), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(a, b, 8, cudaMemcpyKind(5)), cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(cudaMemcpy(nullptr, b, 8, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyAsync(a, nullptr, 8, cudaMemcpyHostToDevice, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemset(nullptr, 0, 8), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyHostToDevice), cudaSuccess);
}

TEST(Memory, SymbolCopyStaysInsideTheSymbol) {
  static int64_t symbol[2] = {0, 0};
  int64_t value = 42;
  cpudev::reset_stats();
  EXPECT_EQ(cudaMemcpyToSymbol(symbol, &value, 8, 8), cudaSuccess);
  EXPECT_EQ(symbol[1], 42);
  EXPECT_EQ(cudaMemcpyToSymbol(symbol, &value, 8, 9), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyToSymbol(symbol, &value, 17), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyToSymbol(symbol, &value, 8, 0, cudaMemcpyDeviceToHost),
            cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(symbol[0], 0);
  EXPECT_EQ(cpudev::stats().symbol_copies, 1u);
}

}  // namespace
