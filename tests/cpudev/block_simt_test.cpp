// The SIMT build's fibers (cpudev_simt.h) under small kernels written as for a GPU: a shared
// value read without its barrier gives wrong results for some seed of the fiber order and
// right ones for every seed once the barrier is there; shuffles exchange all lanes' values at
// once; a collective that a thread never reaches ends the process naming kernel, block and
// thread; an exception in a thread fails the launch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/device/sys.cuh"

namespace {

constexpr unsigned THREADS = 128;  // four warps
constexpr unsigned WARPS = THREADS / 32;

template <class F>
cudaError_t run_block(F block_kernel, unsigned threads = THREADS) {
  cudaStream_t stream;
  if (cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking) != cudaSuccess)
    return cudaErrorLaunchFailure;
  cudaError_t code = VEXA_LAUNCH(block_kernel, dim3(1), dim3(threads), stream);
  const cudaError_t done = cudaStreamSynchronize(stream);
  if (code == cudaSuccess) code = done;
  cudaStreamDestroy(stream);
  return code;
}

// Threads that read a value other than the one thread 0 published.
int stale_reads(bool barrier) {
  int wrong = 0;
  auto leader_publishes = [&] {
    __shared__ int value;
    if (threadIdx.x == 0) value = -1;
    __syncthreads();
    if (threadIdx.x == 0) value = 42;
    if (barrier) __syncthreads();
    wrong += value != 42;
  };
  EXPECT_EQ(run_block(leader_publishes), cudaSuccess);
  return wrong;
}

int64_t warp_total(int64_t v) {
  for (int o = 16; o > 0; o >>= 1) v += __shfl_xor_sync(0xffffffffu, v, o);
  return v;
}

// Threads whose block sums (through per-warp partials in shared memory, as blk::sum) came out
// wrong; without the closing barrier a warp that runs ahead overwrites a partial of the first
// sum with one of the second before a slower warp has read it.
int wrong_sums(bool closing_barrier) {
  int wrong = 0;
  auto sums_twice = [&] {
    __shared__ int64_t part[WARPS];
    auto block_sum = [&](int64_t v) {
      const unsigned lane = threadIdx.x % 32, warp = threadIdx.x / 32;
      v = warp_total(v);
      if (lane == 0) part[warp] = v;
      __syncthreads();
      v = warp_total(lane < WARPS ? part[lane] : 0);
      if (closing_barrier) __syncthreads();
      return v;
    };
    const int64_t count = block_sum(1), indices = block_sum(threadIdx.x);
    wrong += count != THREADS || indices != THREADS * (THREADS - 1) / 2;
  };
  EXPECT_EQ(run_block(sums_twice), cudaSuccess);
  return wrong;
}

TEST(Simt, AMissingBarrierGivesWrongResultsForSomeSeedAndTheBarrierFixesEvery) {
  struct Case {
    const char* name;
    int (*wrong)(bool barrier);
  };
  const Case cases[] = {{"a value read before its writer's barrier", stale_reads},
                        {"partials overwritten before all have read them", wrong_sums}};
  constexpr uint64_t SEEDS = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int racy_failures = 0;
    for (uint64_t seed = 1; seed <= SEEDS; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      cpudev::simt::set_seed(seed);
      racy_failures += c.wrong(false) > 0;
      EXPECT_EQ(c.wrong(true), 0);
    }
    EXPECT_GT(racy_failures, 0) << "no seed showed the race";
  }
}

TEST(Simt, ShufflesExchangeTheValuesOfAllLanesAtOnce) {
  int wrong = 0;
  auto exchanges = [&] {
    const int lane = static_cast<int>(threadIdx.x % 32);
    int v = lane;
    for (int o = 1; o < 32; o <<= 1) {
      // Each step reads the partner's value from before the step, never its new one.
      v = __shfl_xor_sync(0xffffffffu, v, o);
      wrong += v != (lane ^ ((o << 1) - 1));
    }
    // Within segments of 8 lanes, a partner outside the segment gives the lane's own value.
    wrong += __shfl_xor_sync(0xffffffffu, lane, 8, 8) != lane;
    wrong += __shfl_xor_sync(0xffffffffu, lane, 2, 8) != (lane ^ 2);
  };
  ASSERT_EQ(run_block(exchanges), cudaSuccess);
  EXPECT_EQ(wrong, 0);
}

TEST(Simt, SyncthreadsOrSeesEveryThreadsPredicate) {
  for (int set : {-1, 0, 31, 32, static_cast<int>(THREADS) - 1}) {
    SCOPED_TRACE("thread " + std::to_string(set));
    int ones = 0;
    auto votes = [&] { ones += __syncthreads_or(static_cast<int>(threadIdx.x) == set) != 0; };
    ASSERT_EQ(run_block(votes), cudaSuccess);
    EXPECT_EQ(ones, set < 0 ? 0 : static_cast<int>(THREADS));
  }
}

TEST(Simt, SharedMemoryBelongsToItsBlock) {
  // Blocks run at the same time on their own host threads; each sees only its own writes.
  int wrong = 0;
  auto per_block = [&] {
    __shared__ unsigned mine;
    if (threadIdx.x == 0) mine = blockIdx.x;
    __syncthreads();
    for (int i = 0; i < 100; ++i) __nanosleep(1000);  // the other blocks write meanwhile
    __atomic_fetch_add(&wrong, mine != blockIdx.x, __ATOMIC_RELAXED);
  };
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
  ASSERT_EQ(VEXA_LAUNCH(per_block, dim3(4), dim3(64), stream), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  cudaStreamDestroy(stream);
  EXPECT_EQ(wrong, 0);
}

TEST(Simt, AnExceptionInAThreadFailsTheLaunch) {
  auto throws = [] {
    if (threadIdx.x == 5) throw 1;
    __syncthreads();
  };
  EXPECT_EQ(run_block(throws), cudaErrorLaunchFailure);
}

// Kernels of two blocks whose block 1 goes wrong.
void returns_early() {
  if (blockIdx.x == 1 && threadIdx.x == 3) return;
  __syncthreads();
}

void diverges() {
  if (blockIdx.x == 1 && threadIdx.x % 2)
    __syncthreads();
  else
    __syncthreads();
}

void skips_a_shuffle() {
  int v = static_cast<int>(threadIdx.x);
  if (blockIdx.x == 0 || threadIdx.x != 37) v = __shfl_xor_sync(0xffffffffu, v, 1);
  __syncthreads();
}

void assumes_wrongly() { __builtin_assume(threadIdx.x < 100); }

TEST(SimtDeathTest, ACollectiveThatAThreadNeverReachesEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string at = " at block_simt_test\\.cpp:[0-9]+";
  struct Case {
    void (*kernel)();
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {returns_early, "returns_early",
       "thread 3 does not reach __syncthreads" + at + " \\(it has returned\\)"},
      {diverges, "diverges",
       "thread [0-9]+ reaches __syncthreads" + at + " while thread [0-9]+ waits at __syncthreads" +
           at},
      {skips_a_shuffle, "skips_a_shuffle",
       "thread 37 does not reach __shfl_xor_sync" + at + " \\(it waits at __syncthreads" + at +
           "\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          cudaStream_t stream;
          cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking);
          cpudev::simt::launch(stream, dim3(2), dim3(THREADS), c.name, c.kernel);
          cudaStreamSynchronize(stream);
        },
        testing::ExitedWithCode(1),
        "^Error: kernel " + std::string(c.name) + ", block 1: " + c.message + "\\.\n$");
  }
  EXPECT_EXIT(run_block(assumes_wrongly), testing::ExitedWithCode(1),
              "^Error: assumption threadIdx\\.x < 100 fails" + at + "\\.\n$");
}

}  // namespace
