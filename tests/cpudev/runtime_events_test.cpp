// Events: timing of stream work and their errors.
#include "runtime_env.h"
#include "runtime_kernels.h"

namespace {

// Each test gets a non-blocking stream and two fresh events; TearDown expects every destroy to
// succeed, so a handle left broken fails the test.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
  }
  void TearDown() override {
    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
  }
  cudaStream_t stream = nullptr;
  cudaEvent_t start = nullptr, stop = nullptr;
};

TEST_F(Events, ElapsedTimeCoversASleepingLaunch) {
  ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
  // Stop is recorded behind the launch, so it completes only after the 50 ms sleep; 50 ms is
  // therefore a lower bound on the elapsed time.
  ASSERT_EQ(cpudev::launch(stream, dim3(4), dim3(128),
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }),
            cudaSuccess);
  ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
  ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  float ms = 0;
  ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
  EXPECT_GE(ms, 50.0f);
  EXPECT_LT(ms, 5000.0f);
}

TEST_F(Events, ElapsedTimeNeedsTwoCompletedRecordings) {
  float ms = 0;
  // Neither event has been recorded, so there is no time to compare.
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventSynchronize(stop), cudaSuccess);  // never recorded: nothing to wait for
  std::atomic<bool> gate{false};
  ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
  ASSERT_EQ(launch_gated(stream, &gate), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
  // The stream's worker reaches start without waiting for the host, so completion is polled;
  // timing an event against itself then gives 0.
  ASSERT_TRUE(wait_until([&] { return cudaEventElapsedTime(&ms, start, start) == cudaSuccess; }));
  EXPECT_EQ(ms, 0.0f);
  // Stop waits behind the gated kernel, so it is not ready until the gate opens.
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorNotReady);
  gate = true;
  ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
  EXPECT_EQ(cudaEventElapsedTime(nullptr, start, stop), cudaErrorInvalidValue);
}

TEST_F(Events, ReRecordingWaitsForTheLatestRecording) {
  std::atomic<bool> gate{false};
  ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
  ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  ASSERT_EQ(launch_gated(stream, &gate), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
  float ms = 0;
  // Stop completed once already, but the newer recording behind the gated kernel is the one that
  // counts, so it is not ready.
  EXPECT_EQ(cudaEventElapsedTime(&ms, stop, stop), cudaErrorNotReady);
  gate = true;
  ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  EXPECT_EQ(cudaEventElapsedTime(&ms, stop, stop), cudaSuccess);
}

TEST(Event, DestroyedHandlesAreRefused) {
  cudaEvent_t e = nullptr;
  ASSERT_EQ(cudaEventCreate(&e), cudaSuccess);
  ASSERT_EQ(cudaEventDestroy(e), cudaSuccess);
  // A null stream records on the default stream; the refusal comes from the destroyed event, as
  // does the refusal of the second destroy.
  EXPECT_EQ(cudaEventRecord(e, nullptr), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventSynchronize(e), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventDestroy(e), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventCreate(nullptr), cudaErrorInvalidValue);
}

}  // namespace
