// The search inside the kernel, on the CPU device: exact energies, brute-force optima on small
// models (n <= 20) for every move rule, the "Mutation" parameter range, tabu and aspiration.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "engine/device/moves.cuh"
#include "engine/device/search.cuh"
#include "engine/device/tabu.cuh"
#include "tests/engine/kernel_host.h"

namespace {

using namespace kernel_test;

constexpr const char* RULE_NAMES[] = {"MaxMin", "PositiveMin", "CyclicMin", "RandomMin",
                                      "TwoNeighbor"};

TEST(KernelSearch, EveryRuleFindsTheOptimumOfSmallModels) {
  const unsigned seed = 20261216;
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

// On the CPU the longer effort runs far beyond the last new best, longer than the trail of the
// flips since the best bits.
TEST(KernelSearch, ResultsImproveOnTheStartWithExactEnergies) {
  const unsigned seed = 20261217;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const Dense d = random_dense(large(N - 3), -100, 100, rng);
  KernelHost host(d, 1, 2);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  // The longer effort only where the build keeps a trail (a GPU keeps none: the same effort).
  std::vector<int32_t> efforts = {effort(d.n)};
#ifdef VEXA_GPU
  const int32_t past_trail = efforts[0];
#else
  const int32_t past_trail = effort(std::max(d.n, 3 * BestBits::CAPACITY));
#endif
  if (past_trail != efforts[0]) efforts.push_back(past_trail);
  for (int32_t batch : efforts) {
    for (int rule = 0; rule < 5; ++rule) {
      SCOPED_TRACE(std::string(RULE_NAMES[rule]) + ", batch " + std::to_string(batch));
      const std::vector<uint64_t> start = random_bits(d.n, rng);
      host.publish(0, hand_out(start, rule, 2, rule, batch, batch / 5));
      INST_t r;
      ASSERT_TRUE(host.fetch(0, r));
      EXPECT_EQ(r.energy, energy(d, r.bits));
      EXPECT_LT(r.energy, energy(d, start.data()));
      EXPECT_TRUE(r.param >= -9 && r.param <= 0) << int(r.param);  // a "Mutation" hand-out
      EXPECT_LT(r.param, 0);  // it improved, so at least one new best
    }
  }
  host.stop_island(0);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
}

// A block starts a hand-out close to its last search's bits from that search's gains, by the
// rows of the differing bits (CPU, dense rows): starts a few flips away from the last result,
// and ones that differ more than they set, still give exact energies under every rule. A GPU
// starts every hand-out from scratch, so there the distances do not matter: one round, from the
// last result and from its complement.
TEST(KernelSearch, StartsNearTheLastSearchKeepExactEnergies) {
  const unsigned seed = 20261216;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const Dense d = random_dense(large(N - 5), -100, 100, rng);
  KernelHost host(d, 1, 1);  // one block: every hand-out follows that block's last search
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  std::vector<uint64_t> last = random_bits(d.n, rng);
  const std::vector<int> flips =
      CPU_PARTS ? std::vector<int>{0, 1, 7, d.n / 3, d.n} : std::vector<int>{0, d.n};
  const int rounds = CPU_PARTS ? 2 : 1;
  for (int round = 0; round < rounds; ++round)
    for (int rule = 0; rule < 5; ++rule)
      for (int count : flips) {
        SCOPED_TRACE(std::string(RULE_NAMES[rule]) + ", " + std::to_string(count) + " flips");
        std::vector<uint64_t> start = last;
        for (int k = 0; k < count; ++k) {
          const int v = count == d.n ? k : static_cast<int>(rng() % d.n);
          start[v >> 6] ^= uint64_t{1} << (v & 63);
        }
        host.publish(0, hand_out(start, rule, 2, rule, effort(d.n), effort(d.n) / 5));
        INST_t r;
        ASSERT_TRUE(host.fetch(0, r));
        EXPECT_EQ(r.energy, energy(d, r.bits));
        EXPECT_LE(r.energy, energy(d, start.data()));
        last.assign(r.bits, r.bits + last.size());
      }
  host.stop_island(0);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
}

// Steepest descent (MaxMin) from all zeros stops at a local minimum of energy -391 on this
// model; with tabu tenures of 1 to 3 it moves on to the optimum, -411 (found by brute force).
TEST(KernelSearch, TabuMovesOnFromTheLocalMinimumThatSteepestDescentStopsAt) {
  constexpr int n = 10;
  constexpr int64_t upper[n][n] = {
      {5, -31, -29, 22, 78, -22, -32, 25, -46, 27}, {0, -6, 53, 20, -39, -14, -55, 55, 94, -54},
      {0, 0, 89, 48, 77, 15, 36, -62, -86, 29},     {0, 0, 0, -17, 35, 76, -66, 65, 94, -46},
      {0, 0, 0, 0, -20, 59, 26, 22, -16, -70},      {0, 0, 0, 0, 0, -68, -65, 78, -35, -43},
      {0, 0, 0, 0, 0, 0, -78, 62, 37, 79},          {0, 0, 0, 0, 0, 0, 0, -88, 44, -56},
      {0, 0, 0, 0, 0, 0, 0, 0, 75, -71},            {0, 0, 0, 0, 0, 0, 0, 0, 0, -43}};
  Dense d{n, std::vector<int64_t>(n * n)};
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) d.set(i, j, upper[i][j]);
  ASSERT_EQ(brute_force_minimum(d), -411);
  struct Case {
    int32_t tabu_cycles;
    int64_t energy;
  };
  for (const Case c : {Case{0, -391}, Case{8, -411}, Case{40, -411}}) {
    SCOPED_TRACE("tabu_cycles " + std::to_string(c.tabu_cycles));
    KernelHost host(d, 1, 1, GPU_PARAMS{c.tabu_cycles, false});
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.launch(), cudaSuccess);
    host.publish(0, hand_out(std::vector<uint64_t>(WORDS, 0), 0, 0, 0, 100, 20));
    INST_t r;
    ASSERT_TRUE(host.fetch(0, r));
    EXPECT_EQ(r.energy, c.energy);
    host.stop_island(0);
    ASSERT_EQ(host.wait_kernel(), cudaSuccess);
  }
}

TEST(TabuQueue, AFlipWhileTabuKeepsTheMarkForTheWholeNewTenure) {
  TabuQueue queue;
  tabu_clear(queue);
  constexpr int32_t tenure = 3;
  EXPECT_EQ(tabu_push(queue, 5, tenure, false), -1);
  EXPECT_EQ(tabu_push(queue, 6, tenure, false), -1);
  EXPECT_EQ(tabu_push(queue, 7, tenure, false), -1);
  // 5 again while tabu: its first flip leaves the queue now and must release nothing.
  EXPECT_EQ(tabu_push(queue, 5, tenure, true), -1);
  EXPECT_EQ(tabu_push(queue, 8, tenure, false), 6);
  EXPECT_EQ(tabu_push(queue, 9, tenure, false), 7);
  EXPECT_EQ(tabu_push(queue, 10, tenure, false), 5) << "three flips after its latest flip";
  EXPECT_EQ(tabu_push(queue, 11, 0, false), -1) << "no tenure, no tabu";
}

TEST(MoveRank, ATabuMoveIsAllowedOnlyWhenItReachesANewBest) {
  Step st{};
  st.threshold = -10;  // a gain below it reaches a new best of the search
  st.n = N;
  const uint32_t tabu = 0xFFFFFFFFu;
  struct Case {
    int32_t gain;
    uint32_t tabu;
    bool allowed;
  };
  for (const Case c : {Case{-11, tabu, true}, Case{-10, tabu, false}, Case{5, tabu, false},
                       Case{5, 0, true}, Case{-10, 0, true}}) {
    SCOPED_TRACE("gain " + std::to_string(c.gain) + (c.tabu ? " tabu" : ""));
    const uint32_t rank = rank_of<BY_GAIN, false>(3, c.gain, c.tabu, 0, st, -1, -1);
    EXPECT_EQ(rank != blk::NO_RANK, c.allowed);
  }
}

// A pair's partner may be any move but the first flip's; on thin rows it must also be allowed.
TEST(MoveRank, APartnerRespectsTabuOnlyOnThinRows) {
  const uint32_t tabu = 0xFFFFFFFFu;
  struct Case {
    int q;
    int32_t gain;
    uint32_t tabu;
    bool thin, allowed;
  };
  for (const Case c : {Case{3, 5, tabu, false, true}, Case{3, 5, tabu, true, false},
                       Case{3, -11, tabu, true, true}, Case{3, 5, 0, true, true},
                       Case{7, -11, 0, false, false}, Case{7, -11, 0, true, false}}) {
    SCOPED_TRACE("q " + std::to_string(c.q) + " gain " + std::to_string(c.gain) +
                 (c.tabu ? " tabu" : "") + (c.thin ? " thin" : ""));
    Step st{};
    st.threshold = -10;
    st.n = N;
    st.partner = true;
    st.except = 7;  // the first flip of the pair
    st.partner_tabu = c.thin;
    const uint32_t pair = rank_of<PARTNER, false>(c.q, c.gain, c.tabu, 0, st, -1, -1);
    const uint32_t any = rank_of<PARTNER_ANY, false>(c.q, c.gain, c.tabu, 0, st, -1, -1);
    EXPECT_EQ(pair != blk::NO_RANK, c.allowed);
    EXPECT_EQ(any != blk::NO_RANK, c.allowed);
  }
}

#ifndef VEXA_GPU
// The CPU ranks CyclicMin's moves by gain and then looks at the window: on random steps it
// picks the move of the one-pass CyclicMin ranking, or leaves the step to that ranking where
// gains beyond +-2^30 tie there. Steps with improving moves, steps decided inside the window
// (which wraps on some), steps whose window holds only tabu moves, and huge gains.
TEST(MoveRank, CyclicMinFromTheRanksByGainPicksTheCyclicRankingsMove) {
  std::mt19937_64 rng(20261216);
  auto argmin = [](const std::vector<uint32_t>& r) {
    const auto it = std::min_element(r.begin(), r.end());
    return *it == blk::NO_RANK ? -1 : static_cast<int>(it - r.begin());
  };
  constexpr int32_t HUGE_GAIN = 1 << 30;
  int decided = 0, deferred = 0;
  for (int step = 0; step < 4000; ++step) {
    enum { IMPROVING, WINDOW, TABU_WINDOW, HUGE } mode = static_cast<decltype(mode)>(step % 4);
    Step st{};
    st.threshold = 0;
    st.n = N;
    st.window_len = N / 4;
    st.window_start = static_cast<int>(rng() % N);
    std::vector<uint32_t> by_gain(N), cyclic(N);
    for (int q = 0; q < N; ++q) {
      const bool inside = (q - st.window_start + N) % N < st.window_len;
      int32_t g = static_cast<int32_t>(rng() % 41) - (mode == IMPROVING ? 20 : 0);
      if (mode == HUGE && inside) g = HUGE_GAIN + static_cast<int32_t>(rng() % 16);
      if (mode == HUGE && step % 8 == 3 && rng() % 64 == 0) g = -HUGE_GAIN - 5;
      const bool tabu = (mode == TABU_WINDOW && inside) || rng() % 4 == 0;
      const uint32_t mark = tabu ? 0xFFFFFFFFu : 0u;
      by_gain[q] = rank_of<BY_GAIN, false>(q, g, mark, 0, st, -1, -1);
      cyclic[q] = rank_of<CYCLIC, false>(q, g, mark, 0, st, -1, -1);
    }
    const int q = window_choice(by_gain.data(), argmin(by_gain), st);
    if (q == CYCLIC_RANKING) {
      ++deferred;
      continue;
    }
    ++decided;
    ASSERT_EQ(q, argmin(cyclic)) << "step " << step;
  }
  EXPECT_EQ(decided, 3000) << "every step without huge gains";
  EXPECT_EQ(deferred, 1000);
}
#endif

}  // namespace
