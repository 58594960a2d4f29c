// A forked child: the parent's streams, and the block threads that serve them, do not exist
// there. The child's work runs on threads of its own, and no call of the child waits for the
// parent's work.
#include <vector>

#include "runtime_env.h"
#include "runtime_kernels.h"
#include "tests/common/child_status.h"

namespace {

// More than a short copy: the default stream's worker makes it, and the stream keeps it.
constexpr size_t kLongCopy = size_t(1) << 20;

// The copy arrives in full.
bool copies_on_the_default_stream() {
  std::vector<char> src(kLongCopy, 7), dst(kLongCopy, 0);
  return cudaMemcpy(dst.data(), src.data(), kLongCopy, cudaMemcpyHostToHost) == cudaSuccess &&
         dst == src;
}

// Every block of a grid on a new stream runs, at the same time as the others.
bool launches_on_a_new_stream() {
  cudaStream_t stream = nullptr;
  if (cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking) != cudaSuccess) return false;
  constexpr int kBlocks = 8;
  std::atomic<int> arrived{0}, met{0};
  const bool launched = cpudev::launch(stream, dim3(kBlocks), dim3(32), [&] {
                          ++arrived;
                          if (wait_until([&] { return arrived.load() == kBlocks; })) ++met;
                        }) == cudaSuccess;
  const bool synchronized = cudaStreamSynchronize(stream) == cudaSuccess;
  return cudaStreamDestroy(stream) == cudaSuccess && launched && synchronized && met == kBlocks;
}

// The child's steps; its exit status is the number of the first that failed (0: none).
int child_steps(cudaStream_t parents_stream) {
  if (cudaDeviceSynchronize() != cudaSuccess) return 1;
  if (cudaStreamSynchronize(parents_stream) != cudaErrorInvalidResourceHandle) return 2;
  if (!copies_on_the_default_stream()) return 3;
  if (!launches_on_a_new_stream()) return 4;
  return 0;
}

TEST(ForkedChild, RunsItsWorkOnItsOwnStreamsAndThreads) {
  if (!vexa_test::kChildMayStartThreads) GTEST_SKIP() << vexa_test::kNoThreadsInChild;
  ASSERT_TRUE(copies_on_the_default_stream());
  ASSERT_TRUE(launches_on_a_new_stream());  // its block threads are idle now
  cudaStream_t busy = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&busy, cudaStreamNonBlocking), cudaSuccess);
  std::atomic<bool> gate{false};
  ASSERT_EQ(launch_gated(busy, &gate), cudaSuccess);
  const int status =
      vexa_test::status_of_child([busy] { return child_steps(busy); }, std::chrono::seconds(30));
  EXPECT_EQ(status, 0) << "the step that failed; -1: the child hung or died";
  gate = true;
  EXPECT_EQ(cudaStreamSynchronize(busy), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(busy), cudaSuccess);
  EXPECT_TRUE(copies_on_the_default_stream());
  EXPECT_TRUE(launches_on_a_new_stream());
}

}  // namespace
