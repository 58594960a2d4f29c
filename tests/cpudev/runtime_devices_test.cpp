// The device set: counts from the environment, properties, ordinals, occupancy, attributes.
#include <thread>

#include "runtime_env.h"
#include "tests/cpudev/probe_kernel.h"

namespace {

TEST_F(DeviceSet, CountFollowsTheEnvironment) {
  struct Case {
    const char* gpus;
    int count;
    cudaError_t code;
  };
  // Unset, "many" and "3x" all give one device, so a value that is not a plain whole number counts
  // as unset; "0" sets count to 0 and still returns cudaErrorNoDevice.
  constexpr Case cases[] = {
      {nullptr, 1, cudaSuccess}, {"0", 0, cudaErrorNoDevice}, {"2", 2, cudaSuccess},
      {"many", 1, cudaSuccess},  {"3x", 1, cudaSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gpus == nullptr ? "unset" : c.gpus);
    Configure(c.gpus);
    // Starting at -1 shows that the call writes count even when it fails, as it does for "0".
    int count = -1;
    EXPECT_EQ(cudaGetDeviceCount(&count), c.code);
    EXPECT_EQ(count, c.count);
  }
}

TEST_F(DeviceSet, NoDeviceFailsEveryDeviceCall) {
  Configure("0");
  void* p = nullptr;
  cudaStream_t s = nullptr;
  cudaDeviceProp prop;
  EXPECT_EQ(cudaSetDevice(0), cudaErrorNoDevice);
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaErrorNoDevice);
  EXPECT_EQ(cudaMalloc(&p, 64), cudaErrorNoDevice);
  EXPECT_EQ(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking), cudaErrorNoDevice);
  // The pointer here is a host address, yet the result is cudaErrorNoDevice, so the device check
  // comes before the pointer is looked at.
  EXPECT_EQ(cudaMemset(&prop, 0, 1), cudaErrorNoDevice);
  // The failing calls above leave cudaErrorNoDevice as this thread's last error.
  EXPECT_EQ(cudaGetLastError(), cudaErrorNoDevice);
}

TEST_F(DeviceSet, PropertiesDescribeEachDevice) {
  Configure("2", "1048576");
  int hw = int(std::thread::hardware_concurrency());
  for (int d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    cudaDeviceProp prop;
    ASSERT_EQ(cudaGetDeviceProperties(&prop, d), cudaSuccess);
    EXPECT_STREQ(prop.name, ("CPU device " + std::to_string(d)).c_str());
    EXPECT_EQ(prop.totalGlobalMem, 1048576u);
    // Multiprocessors are half the hardware threads, at least one: 8 hardware threads give 4, and
    // 1 gives max(1, 0) = 1.
    EXPECT_EQ(prop.multiProcessorCount, std::max(1, hw / 2));
    EXPECT_EQ(prop.maxThreadsPerMultiProcessor, 1024);
    EXPECT_GT(prop.sharedMemPerMultiprocessor, 0u);
    EXPECT_EQ(prop.major * 10 + prop.minor, 80);
    int khz = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&khz, cudaDevAttrClockRate, d), cudaSuccess);
    EXPECT_GT(khz, 0);
  }
}

TEST_F(DeviceSet, RejectsOrdinalsOutsideTheSet) {
  Configure("2");
  cudaDeviceProp prop;
  int khz = 0;
  // -1 is below the set, 2 is one past the last of two devices, and 64 is far outside it.
  for (int d : {-1, 2, 64}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(cudaSetDevice(d), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetDeviceProperties(&prop, d), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetAttribute(&khz, cudaDevAttrClockRate, d), cudaErrorInvalidDevice);
  }
  // The refused cudaSetDevice calls leave the thread on device 0.
  int current = -1;
  EXPECT_EQ(cudaGetDevice(&current), cudaSuccess);
  EXPECT_EQ(current, 0);
}

TEST_F(DeviceSet, CurrentDeviceBelongsToTheThread) {
  Configure("2");
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  int other = -1;
  // A new host thread starts on device 0 even though the main thread chose device 1.
  std::thread([&] { cudaGetDevice(&other); }).join();
  int mine = -1;
  cudaGetDevice(&mine);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(mine, 1);
}

TEST_F(DeviceSet, ShrinkingTheSetInvalidatesTheCurrentDevice) {
  Configure("2");
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  Configure("1");
  void* p = nullptr;
  // The thread still names device 1, which no longer exists after the shrink; the call fails
  // instead of falling back to device 0.
  EXPECT_EQ(cudaMalloc(&p, 64), cudaErrorInvalidDevice);
}

TEST(Device, OccupancyIsTheMultiprocessorsThreadsPerBlock) {
  // Blocks are 1024 threads per multiprocessor divided by threads per block, rounded down: 320
  // gives 3 (960 threads), and 2048 gives 0.
  constexpr int cases[][2] = {{64, 16}, {256, 4}, {320, 3}, {1024, 1}, {2048, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    int blocks = -1;
    ASSERT_EQ(probe_occupancy(&blocks, c[0]), cudaSuccess);
    EXPECT_EQ(blocks, c[1]);
  }
  int blocks = 0;
  EXPECT_EQ(probe_occupancy(&blocks, 0), cudaErrorInvalidValue);
}

TEST(Device, CarveOutAcceptsPercentOrDefault) {
  // -1 and 0 through 100 are accepted, while -2 and 101 fall outside and are refused.
  for (int v : {-1, 0, 50, 100}) EXPECT_EQ(probe_set_carveout(v), cudaSuccess) << v;
  for (int v : {-2, 101}) EXPECT_EQ(probe_set_carveout(v), cudaErrorInvalidValue) << v;
  // A null function is refused as an unknown function, not as a bad value.
  EXPECT_EQ(cudaFuncSetAttribute(nullptr, cudaFuncAttributePreferredSharedMemoryCarveout, 0),
            cudaErrorInvalidDeviceFunction);
}

TEST(Device, OnlyTheClockRateAttributeIsServed) {
  int value = 0;
  // Any attribute other than the clock rate is refused, and so is a null output pointer, even for
  // the clock rate.
  EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDeviceAttr(16), 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaDeviceGetAttribute(nullptr, cudaDevAttrClockRate, 0), cudaErrorInvalidValue);
}

}  // namespace
