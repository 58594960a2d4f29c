// Streams: order, asynchrony, the default stream's ordering and handles.
#include <cstring>
#include <vector>

#include "runtime_env.h"
#include "runtime_kernels.h"

namespace {

// Each test gets its own non-blocking stream, and TearDown checks that the stream is destroyed
// cleanly.
class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
  }
  void TearDown() override { EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess); }
  cudaStream_t stream = nullptr;
};

// Each copy reads what the previous one wrote, so only in-order execution carries the fill's
// value to the last slot; the last fill must then overwrite all but the final slot.
TEST_F(Stream, RunsAsyncCopiesAndFillsInOrder) {
  // 500 slots of 4096 bytes make 2,048,000 bytes.
  constexpr int kSlots = 500;
  constexpr size_t kSlot = 4096;
  unsigned char* buf = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&buf), kSlots * kSlot), cudaSuccess);
  ASSERT_EQ(cudaMemsetAsync(buf, 0, kSlots * kSlot, stream), cudaSuccess);
  // Only slot 0 holds 7 before the chain of copies.
  ASSERT_EQ(cudaMemsetAsync(buf, 7, kSlot, stream), cudaSuccess);
  for (int i = 1; i < kSlots; ++i)
    ASSERT_EQ(cudaMemcpyAsync(buf + i * kSlot, buf + (i - 1) * kSlot, kSlot,
                              cudaMemcpyDeviceToDevice, stream),
              cudaSuccess);
  // Slot 499 is left out, so it keeps the 7 that the chain carried to it.
  ASSERT_EQ(cudaMemsetAsync(buf, 9, (kSlots - 1) * kSlot, stream), cudaSuccess);
  std::vector<unsigned char> host(kSlots * kSlot);
  ASSERT_EQ(cudaMemcpyAsync(host.data(), buf, host.size(), cudaMemcpyDeviceToHost, stream),
            cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  for (int i = 0; i < kSlots; ++i) {
    unsigned char want = i == kSlots - 1 ? 7 : 9;
    // The first and last byte of each slot show the whole slot was copied or filled.
    ASSERT_EQ(host[i * kSlot], want) << "slot " << i;
    ASSERT_EQ(host[i * kSlot + kSlot - 1], want) << "slot " << i;
  }
  EXPECT_EQ(cudaFree(buf), cudaSuccess);
}

TEST_F(Stream, WorkAfterAKernelWaitsForItButTheCallerDoesNot) {
  std::atomic<bool> gate{false};
  int src = 5, dst = 0;
  ASSERT_EQ(launch_gated(stream, &gate), cudaSuccess);
  ASSERT_EQ(cudaMemcpyAsync(&dst, &src, sizeof src, cudaMemcpyHostToDevice, stream), cudaSuccess);
  // Both calls have already returned while the kernel still waits on the gate, which shows the
  // caller was not blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // An atomic load is used because a stream worker may write dst at any time.
  EXPECT_EQ(__atomic_load_n(&dst, __ATOMIC_ACQUIRE), 0);
  gate = true;
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  EXPECT_EQ(dst, 5);
}

// The kill-byte pattern: a synchronous default-stream copy lands while a kernel that waits for
// it runs on a non-blocking stream.
TEST_F(Stream, DefaultStreamCopyReachesAKernelOnANonBlockingStream) {
  unsigned char* kill = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&kill), 1), cudaSuccess);
  ASSERT_EQ(cudaMemset(kill, 0, 1), cudaSuccess);
  std::atomic<bool> saw{false};
  ASSERT_EQ(cpudev::launch(stream, dim3(4), dim3(256),
                           [&] {
                             if (wait_until([&] { return byte_set(kill); })) saw = true;
                           }),
            cudaSuccess);
  const unsigned char one = 1;
  // If this copy waited for the non-blocking stream, it would never return, since the kernel there
  // waits for the byte it writes.
  ASSERT_EQ(cudaMemcpy(kill, &one, 1, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  EXPECT_TRUE(saw);
  EXPECT_EQ(cudaFree(kill), cudaSuccess);
}

// Like CUDA's legacy default stream: synchronous calls wait for blocking streams first.
TEST(DefaultStream, WaitsForBlockingStreams) {
  cudaStream_t blocking = nullptr;
  // cudaStreamDefault makes a blocking stream, which the default stream orders itself against.
  ASSERT_EQ(cudaStreamCreateWithFlags(&blocking, cudaStreamDefault), cudaSuccess);
  int value = 0, seen = 0;
  ASSERT_EQ(cpudev::launch(blocking, dim3(1), dim3(32),
                           [&] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(30));
                             __atomic_store_n(&value, 1, __ATOMIC_RELEASE);
                           }),
            cudaSuccess);
  // The copy reads value only after the 30 ms kernel has ended. Without that wait, seen would be
  // 0.
  ASSERT_EQ(cudaMemcpy(&seen, &value, sizeof value, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(seen, 1);

  // ... and work on a blocking stream waits for earlier default-stream work.
  std::atomic<bool> gate{false};
  // The kernel runs on the default stream, so the copy on the blocking stream must queue behind
  // it.
  ASSERT_EQ(launch_gated(nullptr, &gate), cudaSuccess);
  int src = 3, dst = 0;
  ASSERT_EQ(cudaMemcpyAsync(&dst, &src, sizeof src, cudaMemcpyHostToDevice, blocking),
            cudaSuccess);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(__atomic_load_n(&dst, __ATOMIC_ACQUIRE), 0);
  gate = true;
  ASSERT_EQ(cudaStreamSynchronize(blocking), cudaSuccess);
  EXPECT_EQ(dst, 3);
  EXPECT_EQ(cudaStreamDestroy(blocking), cudaSuccess);
}

TEST(DefaultStream, DeviceSynchronizeWaitsForEveryStream) {
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking), cudaSuccess);
  std::atomic<int> done{0};
  // Two blocks on each of the two streams make 4 increments.
  for (cudaStream_t target : {s, static_cast<cudaStream_t>(nullptr)})
    ASSERT_EQ(cpudev::launch(target, dim3(2), dim3(32),
                             [&] {
                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               ++done;
                             }),
              cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
}

TEST(StreamHandle, DestroyRunsPendingWorkAndInvalidatesTheHandle) {
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking), cudaSuccess);
  std::atomic<bool> ran{false};
  ASSERT_EQ(cpudev::launch(s, dim3(1), dim3(1),
                           [&] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             ran = true;
                           }),
            cudaSuccess);
  // Destroying the stream waits for the queued kernel, so ran is already true.
  ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
  EXPECT_TRUE(ran);
  int a = 0, b = 0;
  // After the destroy, every use of the handle is refused.
  EXPECT_EQ(cudaMemcpyAsync(&a, &b, 4, cudaMemcpyHostToHost, s), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaStreamDestroy(s), cudaErrorInvalidResourceHandle);
  // The default stream cannot be destroyed.
  EXPECT_EQ(cudaStreamDestroy(nullptr), cudaErrorInvalidResourceHandle);
  cudaStream_t t = nullptr;
  // 2 is not an accepted stream flag.
  EXPECT_EQ(cudaStreamCreateWithFlags(&t, 2), cudaErrorInvalidValue);
}

TEST_F(DeviceSet, StreamsBelongToTheDeviceCurrentAtCreation) {
  Configure("2");
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking), cudaSuccess);
  int device = -1;
  // Device 0 is current at launch time, yet the stream still carries device 1.
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  ASSERT_EQ(cpudev::launch(s, dim3(1), dim3(1), [&] { cudaGetDevice(&device); }), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
  // Inside the kernel, the current device is the stream's device.
  EXPECT_EQ(device, 1);
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
}

TEST(Stats, CountsCopiesByDirection) {
  cpudev::reset_stats();
  char a[100] = {}, b[100] = {};
  ASSERT_EQ(cudaMemcpy(a, b, 100, cudaMemcpyHostToDevice), cudaSuccess);
  // Stream 0 is the default stream, so the synchronize below completes this copy before the
  // counters are read.
  ASSERT_EQ(cudaMemcpyAsync(a, b, 10, cudaMemcpyHostToDevice, 0), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(a, b, 7, cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(a, b, 7, cudaMemcpyDeviceToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemset(a, 0, 7), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(0), cudaSuccess);
  cpudev::Stats s = cpudev::stats();
  EXPECT_EQ(s.h2d_copies, 2u);
  // 100 + 10 bytes over the two host-to-device copies.
  EXPECT_EQ(s.h2d_bytes, 110u);
  EXPECT_EQ(s.d2h_copies, 1u);
  EXPECT_EQ(s.d2h_bytes, 7u);
  // The device-to-device copy counts in neither direction, and the memset counts only here.
  EXPECT_EQ(s.memsets, 1u);
}

}  // namespace
