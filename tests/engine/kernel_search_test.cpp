// The search inside the kernel, on the CPU device: exact energies, brute-force optima on small
// models for every move rule, and the "Mutation" parameter range.
#include <gtest/gtest.h>

#include "tests/engine/kernel_host.h"

namespace {

using namespace kernel_test;

constexpr const char* RULE_NAMES[] = {"MaxMin", "PositiveMin", "CyclicMin", "RandomMin",
                                      "TwoNeighbor"};

TEST(KernelSearch, EveryRuleFindsTheOptimumOfSmallModels) {
  const unsigned seed = 20241229;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  constexpr int STARTS = 10;
  for (int n : {5, 12, 16}) {
    const Dense d = random_dense(n, -30, 30, rng);
    const int64_t optimum = brute_force_minimum(d);
    for (GPU_PARAMS gp : {GPU_PARAMS{8, true}, GPU_PARAMS{8, false}}) {
      KernelHost host(d, 1, 2, gp);
      ASSERT_TRUE(host.ok());
      ASSERT_EQ(host.launch(), cudaSuccess);
      for (int rule = 0; rule < 5; ++rule) {
        SCOPED_TRACE(std::string(RULE_NAMES[rule]) + " n=" + std::to_string(n) +
                     " tabu_cycles=" + std::to_string(gp.tabu_cycles));
        int64_t best = INT64_MAX;
        for (int s = 0; s < STARTS; ++s) {
          host.publish(0, hand_out(random_bits(n, rng), rule, 0, s, 100, 20));
          INST_t r;
          ASSERT_TRUE(host.fetch(0, r));
          EXPECT_EQ(r.energy, energy(d, r.bits));
          EXPECT_GE(r.energy, optimum);
          best = std::min(best, r.energy);
        }
        EXPECT_EQ(best, optimum);
      }
      host.stop_island(0);
      ASSERT_EQ(host.wait_kernel(), cudaSuccess);
    }
  }
}

TEST(KernelSearch, ResultsImproveOnTheStartWithExactEnergies) {
  const unsigned seed = 20241229;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const Dense d = random_dense(N - 3, -100, 100, rng);
  KernelHost host(d, 1, 2);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  for (int rule = 0; rule < 5; ++rule) {
    SCOPED_TRACE(RULE_NAMES[rule]);
    const std::vector<uint64_t> start = random_bits(d.n, rng);
    host.publish(0, hand_out(start, rule, 2, rule, d.n, d.n / 5));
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
