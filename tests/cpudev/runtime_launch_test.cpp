// Launches: concurrency of blocks, block contexts, shapes, kernel failures, stacks, and the
// block threads kept from one launch to the next.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "runtime_env.h"
#include "runtime_kernels.h"
#include "tests/cpudev/probe_kernel.h"

namespace {

int multiprocessors() {
  cudaDeviceProp prop;
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  return prop.multiProcessorCount;
}

// More blocks than multiprocessors, so that blocks share host threads: each waits for all the
// others, and still finds its own context and last error after the waits.
TEST(Launch, RunsEveryBlockOfTheGridAtTheSameTime) {
  const int blocks = 4 * multiprocessors() + 1;
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
  std::atomic<int> kept_state{0};
  ASSERT_EQ(cpudev::launch(nullptr, dim3(unsigned(blocks)), dim3(64),
                           [&] {
                             const unsigned b = cpudev::block().blockIdx.x;
                             if (b % 2 == 1) cudaSetDevice(-1);  // this block's last error
                             ++arrived;
                             if (wait_until([&] { return arrived.load() == blocks; })) ++met;
                             const cudaError_t expected =
                                 b % 2 == 1 ? cudaErrorInvalidDevice : cudaSuccess;
                             if (cpudev::block().blockIdx.x == b && cudaGetLastError() == expected)
                               ++kept_state;
                           }),
            cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
  EXPECT_EQ(met, blocks);
  EXPECT_EQ(kept_state, blocks);
}

TEST(Launch, GivesEachBlockItsContext) {
  const dim3 grid(3, 2, 2), block(8, 4, 2);
  std::mutex m;
  std::set<std::tuple<unsigned, unsigned, unsigned>> seen;
  bool shapes_ok = true;
  ASSERT_EQ(cpudev::launch(nullptr, grid, block,
                           [&] {
                             const cpudev::BlockContext& c = cpudev::block();
                             std::lock_guard<std::mutex> lock(m);
                             seen.emplace(c.blockIdx.x, c.blockIdx.y, c.blockIdx.z);
                             shapes_ok &= c.blockDim.x == 8 && c.blockDim.y == 4 &&
                                          c.blockDim.z == 2 && c.gridDim.x == 3 &&
                                          c.gridDim.y == 2 && c.gridDim.z == 2;
                           }),
            cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
  EXPECT_EQ(seen.size(), 12u);
  EXPECT_EQ(*seen.rbegin(), std::make_tuple(2u, 1u, 1u));
  EXPECT_TRUE(shapes_ok);
}

TEST(Launch, ProbeKernelUnitWritesEveryThreadsIndex) {
  constexpr unsigned kBlocks = 5, kThreads = 128;
  unsigned int* out = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&out), kBlocks * kThreads * 4), cudaSuccess);
  ASSERT_EQ(probe_set_offset(1000), cudaSuccess);
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking), cudaSuccess);
  ASSERT_EQ(probe_launch(s, kBlocks, kThreads, out), cudaSuccess);
  std::vector<unsigned int> host(kBlocks * kThreads);
  ASSERT_EQ(cudaMemcpyAsync(host.data(), out, host.size() * 4, cudaMemcpyDeviceToHost, s),
            cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(s), cudaSuccess);
  for (unsigned i = 0; i < host.size(); ++i) ASSERT_EQ(host[i], i + 1000) << i;
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
  EXPECT_EQ(cudaFree(out), cudaSuccess);
}

TEST(Launch, RejectsInvalidShapesWithoutRunning) {
  struct Case {
    dim3 grid, block;
    cudaError_t code;
  };
  const Case cases[] = {
      {dim3(0), dim3(64), cudaErrorInvalidConfiguration},
      {dim3(1, 0), dim3(64), cudaErrorInvalidConfiguration},
      {dim3(1), dim3(0), cudaErrorInvalidConfiguration},
      {dim3(1), dim3(1025), cudaErrorInvalidConfiguration},
      {dim3(1), dim3(64, 32), cudaErrorInvalidConfiguration},
      {dim3(1), dim3(1, 1, 65), cudaErrorInvalidConfiguration},
      {dim3(1, 65536), dim3(1), cudaErrorInvalidConfiguration},
      {dim3(4097), dim3(1), cudaErrorLaunchOutOfResources},
  };
  cpudev::reset_stats();
  cudaGetLastError();
  std::atomic<int> ran{0};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.grid.x << "x" << c.grid.y << "x" << c.grid.z << " / "
                                      << c.block.x << "x" << c.block.y << "x" << c.block.z);
    EXPECT_EQ(cpudev::launch(nullptr, c.grid, c.block, [&] { ++ran; }), c.code);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "returned, as a launch and its error query";
  }
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(cpudev::stats().launches, 0u);
  EXPECT_EQ(cpudev::launch(nullptr, dim3(1), dim3(1024), [&] { ++ran; }), cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(ran, 1);
}

// Also where the throwing blocks share their host thread with others (more blocks than
// multiprocessors): every other block still runs to its end.
TEST(Launch, KernelExceptionFailsItsStream) {
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking), cudaSuccess);
  cudaEvent_t after = nullptr;
  ASSERT_EQ(cudaEventCreate(&after), cudaSuccess);
  const unsigned blocks = 2 * unsigned(multiprocessors()) + 1;
  std::atomic<unsigned> ended{0};
  ASSERT_EQ(cpudev::launch(s, dim3(blocks), dim3(32),
                           [&] {
                             const unsigned b = cpudev::block().blockIdx.x;
                             cpudev::block_pause(std::chrono::microseconds(0));
                             if (b == 1 || b == blocks - 1) throw 1;
                             ++ended;
                           }),
            cudaSuccess);
  ASSERT_EQ(cudaEventRecord(after, s), cudaSuccess);
  EXPECT_EQ(cudaEventSynchronize(after), cudaErrorLaunchFailure);
  EXPECT_EQ(ended, blocks - 2);
  EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
  EXPECT_EQ(cudaEventDestroy(after), cudaSuccess);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);  // the failed stream is gone
  cudaGetLastError();
}

TEST(Launch, BlocksHaveRoomForLargeLocalArrays) {
  // Four arrays of 16384 int64 values, as a large band's kernel keeps per block; more blocks
  // than multiprocessors, so some run on fiber stacks.
  const unsigned blocks = 2 * unsigned(multiprocessors()) + 1;
  std::atomic<int64_t> total{0};
  ASSERT_EQ(cpudev::launch(nullptr, dim3(blocks), dim3(1024),
                           [&] {
                             volatile int64_t a[4][16384];
                             for (int i = 0; i < 4; ++i)
                               for (int j = 0; j < 16384; ++j) a[i][j] = j;
                             total += a[3][16383];
                           }),
            cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(total, int64_t(blocks) * 16383);
}

// What one block saw of the host thread that ran it.
struct BlockThread {
  pid_t tid;
  size_t stack_bytes;
  int blocks_before;  // blocks this thread had run before, counted in its thread_local storage
};

BlockThread this_block_thread() {
  static thread_local int blocks_run = 0;
  pthread_attr_t attr;
  size_t stack = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }
  return BlockThread{gettid(), stack, blocks_run++};
}

TEST(Launch, KeepsBlockThreadsWithTheirStackAndThreadStorageAcrossLaunches) {
  constexpr int kLaunches = 20, kBlocks = 4;
  std::mutex m;
  std::vector<BlockThread> seen;
  for (int k = 0; k < kLaunches; ++k) {
    ASSERT_EQ(cpudev::launch(nullptr, dim3(kBlocks), dim3(64),
                             [&] {
                               const BlockThread t = this_block_thread();
                               std::lock_guard<std::mutex> lock(m);
                               seen.push_back(t);
                             }),
              cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
  }
  std::set<pid_t> threads;
  bool carried_over = false;
  for (const BlockThread& t : seen) {
    threads.insert(t.tid);
    carried_over |= t.blocks_before > 0;
    EXPECT_GE(t.stack_bytes, size_t(16) << 20);
  }
  EXPECT_EQ(seen.size(), size_t(kLaunches * kBlocks));
  EXPECT_LE(threads.size(), seen.size() / 2) << "block threads are reused";
  EXPECT_TRUE(carried_over) << "a reused thread keeps its thread_local storage";
}

// The address of a local of every block of a launch of `blocks` blocks. The blocks wait for
// one another, so each of the launch's residency slots runs exactly one of them.
std::set<uintptr_t> block_stack_marks(unsigned blocks) {
  std::mutex m;
  std::set<uintptr_t> marks;
  std::atomic<unsigned> arrived{0};
  EXPECT_EQ(cpudev::launch(nullptr, dim3(blocks), dim3(32),
                           [&] {
                             volatile char mark = 0;
                             ++arrived;
                             while (arrived.load() < blocks)
                               cpudev::block_pause(std::chrono::microseconds(0));
                             std::lock_guard<std::mutex> lock(m);
                             marks.insert(reinterpret_cast<uintptr_t>(&mark));
                           }),
            cudaSuccess);
  EXPECT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
  return marks;
}

// Blocks that share a host thread run on kept fiber stacks. A launch runs on the stacks of the
// last launch of its shape, whatever wider launches came between: a kernel's deep frames stay
// on the same few stacks instead of reaching, launch by launch, every stack kept.
TEST(Launch, BlocksRunOnTheStacksOfTheSameShapesLastLaunch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "under the sanitizers every block has a thread of its own";
#endif
  const unsigned narrow = 2 * unsigned(multiprocessors()), wide = 3 * unsigned(multiprocessors());
  const std::set<uintptr_t> first = block_stack_marks(narrow);
  ASSERT_EQ(first.size(), narrow);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(block_stack_marks(wide).size(), wide);
    EXPECT_EQ(block_stack_marks(narrow), first) << "after " << k + 1 << " wide launches";
  }
}

TEST(Launch, BlockContextOutsideAKernelIsEmpty) {
  EXPECT_EQ(cpudev::block().gridDim.x, 0u);
}

}  // namespace
