// The SIMT build's fiber stacks against the search kernel: a whole search, from the hand-out
// to its result, uses at most half of a fiber's stack (a guard page ends the process beyond
// it, so the margin is what this test keeps).
#include <gtest/gtest.h>

#include <cpudev_simt.h>

#include "tests/engine/kernel_host.h"

namespace {

using namespace kernel_test;

TEST(KernelStack, ASearchUsesAtMostHalfOfAFibersStack) {
  std::mt19937_64 rng(9);
  const Dense d = random_dense(large(N - 5), -50, 50, rng);
  KernelHost host(d, 1, 1, GPU_PARAMS{8, true});
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  for (int rule = 0; rule < 5; ++rule) {
    host.publish(0, hand_out(random_bits(d.n, rng), rule, 2, rule, 100, 20));
    INST_t r;
    ASSERT_TRUE(host.fetch(0, r));
  }
  host.stop_island(0);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);  // the depth is measured as the block ends
  const size_t used = cpudev::simt::deepest_stack();
  std::printf("deepest fiber stack: %zu of %zu bytes\n", used, cpudev::simt::stack_bytes());
  EXPECT_GT(used, 0u);
  EXPECT_LE(used, cpudev::simt::stack_bytes() / 2);
}

}  // namespace
