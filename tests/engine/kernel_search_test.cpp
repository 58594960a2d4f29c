// The search inside the kernel, on the CPU device: exact energies, brute-force optima on small
// models (n <= 20) for every move rule, and the "Mutation" parameter range.
#include <gtest/gtest.h>

#include "tests/engine/kernel_host.h"

namespace {

using namespace kernel_test;

constexpr const char* RULE_NAMES[] = {"MaxMin", "PositiveMin", "CyclicMin", "RandomMin",
                                      "TwoNeighbor"};

TEST(KernelSearch, EveryRuleFindsTheOptimumOfSmallModels) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  constexpr int STARTS = 10, BLOCKS = 4, HAND_OUTS = 5 * STARTS;
  // A slow band takes the sizes whose first threads fill all their planes (P is 12 or 16).
  const std::vector<int> sizes =
      SLOW_BAND ? std::vector<int>{16, 20} : std::vector<int>{5, 12, 16, 20};
  for (int n : sizes) {
    const Dense d = random_dense(n, -30, 30, rng);
    const int64_t optimum = brute_force_minimum(d);
    for (GPU_PARAMS gp : {GPU_PARAMS{8, true}, GPU_PARAMS{8, false}}) {
      SCOPED_TRACE("n=" + std::to_string(n) + " hash_table=" + std::to_string(gp.hash_table));
      KernelHost host(d, 1, BLOCKS, gp);
      ASSERT_TRUE(host.ok());
      ASSERT_EQ(host.launch(), cudaSuccess);
      // STARTS hand-outs per rule, 2 x BLOCKS outstanding as an island keeps them.
      int64_t best[5] = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
      int sent = 0;
      auto send = [&] {
        host.publish(0, hand_out(random_bits(n, rng), sent % 5, 0, sent, 100, 20));
        ++sent;
      };
      while (sent < 2 * BLOCKS) send();
      for (int m = 0; m < HAND_OUTS; ++m) {
        INST_t r;
        ASSERT_TRUE(host.fetch(0, r));
        ASSERT_TRUE(r.algorithm >= 0 && r.algorithm < 5) << int(r.algorithm);
        SCOPED_TRACE(RULE_NAMES[r.algorithm]);
        EXPECT_EQ(r.energy, energy(d, r.bits));
        EXPECT_GE(r.energy, optimum);
        best[r.algorithm] = std::min(best[r.algorithm], r.energy);
        if (sent < HAND_OUTS) send();
      }
      for (int rule = 0; rule < 5; ++rule) EXPECT_EQ(best[rule], optimum) << RULE_NAMES[rule];
      host.stop_island(0);
      ASSERT_EQ(host.wait_kernel(), cudaSuccess);
    }
  }
}

TEST(KernelSearch, ResultsImproveOnTheStartWithExactEnergies) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const Dense d = random_dense(large(N - 3), -100, 100, rng);
  KernelHost host(d, 1, 2);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  for (int rule = 0; rule < 5; ++rule) {
    SCOPED_TRACE(RULE_NAMES[rule]);
    const std::vector<uint64_t> start = random_bits(d.n, rng);
    host.publish(0, hand_out(start, rule, 2, rule, effort(d.n), effort(d.n) / 5));
    INST_t r;
    ASSERT_TRUE(host.fetch(0, r));
    EXPECT_EQ(r.energy, energy(d, r.bits));
    EXPECT_LT(r.energy, energy(d, start.data()));
    EXPECT_TRUE(r.param >= -9 && r.param <= 0) << int(r.param);  // a "Mutation" hand-out
    EXPECT_LT(r.param, 0);  // it improved, so at least one new best
  }
  host.stop_island(0);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
}

}  // namespace
