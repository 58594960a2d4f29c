// Sparse rows in the search kernel, on the CPU device: the layout chosen from the nonzeros, the
// same results as dense rows on the same hand-outs, the dense fallback when the device heap
// cannot hold the index, and the index built by whichever blocks run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <tuple>
#include <utility>

#include <cpudev_stats.h>

#include <cstdlib>

#include "engine/device/moves.cuh"
#include "engine/device/row_survey.cuh"
#include "tests/engine/kernel_host.h"
#include "tests/engine/row_index_probe.h"

namespace {

using namespace kernel_test;

constexpr const char* RULE_NAMES[] = {"MaxMin", "PositiveMin", "CyclicMin", "RandomMin",
                                      "TwoNeighbor"};

// A heap that holds nothing at all.
constexpr size_t NO_HEAP = 0;

// The layout the running kernel chose (DENSE also when the heap refused the record).
RowLayout observed_layout(KernelHost& host) {
  const std::optional<RowIndex> x = row_index_of(host);
  return x ? static_cast<RowLayout>(x->layout) : DENSE;
}

using Outcome = std::tuple<int64_t, int32_t, int, std::vector<uint64_t>>;  // energy, flips, param, bits

// Runs the hand-outs through one block under one rule and returns the results in order. A
// fresh kernel per rule: a rule that may choose other moves on other rows also draws other
// random numbers afterwards.
std::vector<Outcome> run_all(const Dense& d, const std::vector<std::vector<uint64_t>>& starts,
                             int rule, GPU_PARAMS gp, size_t heap, RowLayout* layout,
                             int32_t batch) {
  KernelHost host(d, 1, 1, gp, heap);
  std::vector<Outcome> out;
  EXPECT_TRUE(host.ok());
  EXPECT_EQ(host.launch(), cudaSuccess);
  for (size_t i = 0; i < starts.size(); ++i) {
    host.publish(0, hand_out(starts[i], rule, 0, static_cast<int>(i), batch, batch / 5 + 1));
    INST_t r;
    EXPECT_TRUE(host.fetch(0, r));
    EXPECT_EQ(r.energy, energy(d, r.bits));
    EXPECT_LE(r.energy, energy(d, starts[i].data()));
    EXPECT_EQ(r.overflow & 1, 0);
    out.emplace_back(r.energy, r.batch_cycles, r.param,
                     std::vector<uint64_t>(r.bits, r.bits + WORDS));
    if (i == 0) *layout = observed_layout(host);
  }
  host.stop_island(0);
  EXPECT_EQ(host.wait_kernel(), cudaSuccess);
  return out;
}

// Variables below n, edges per vertex and their largest weight for each layout in this band.
// On the CPU the chunk minima pay below 2 % of N nonzeros per row, the index up to 7 % at
// n = 1000; weights of +-1 keep the gains to a few values, which the gain buckets hold. A GPU
// (the SIMT build) indexes rows of up to 4 P nonzeros and keeps neither. Degree 2 makes thin
// rows, whose pair moves rank their partner apart.
struct Regime {
  const char* name;
  int n, degree;
  int64_t largest;
  RowLayout layout;
};

std::vector<Regime> regimes() {
  if (SLOW_BAND) return {{"index", large(N - 24), 2, 1, SPARSE}};
  if (!CPU_PARTS)
    return {{"index", large(N - 24), 2, 1, SPARSE}, {"dense", large(N - 24), 8 * P + 2, 1, DENSE}};
  if (N == 64) return {{"index", 60, 2, 1, SPARSE}, {"dense", 60, 40, 1, DENSE}};
  return {{"gain buckets", N - 24, N / 200, 1, SPARSE_BUCKETS},
          {"thin gain buckets", N - 24, 2, 1, SPARSE_BUCKETS},
          {"chunk minima", N - 24, N / 200, 100, SPARSE_CHUNKS},
          {"thin chunk minima", N - 24, 2, 100, SPARSE_CHUNKS},
          {"index", N - 24, N / 30, 1, SPARSE},
          {"dense", N - 24, N / 5, 1, DENSE}};
}

// The rules of a slow device's run: one that ranks by gain, one at random, the pair moves.
std::vector<int> rules() {
  if (SLOW_DEVICE) return {MAX_MIN, POSITIVE_MIN, TWO_NEIGHBOR};
  return {MAX_MIN, POSITIVE_MIN, CYCLIC_MIN, RANDOM_MIN, TWO_NEIGHBOR};
}

std::vector<bool> hash_tables() {
  if (SLOW_DEVICE) return {true};
  return {false, true};
}

TEST(SparseRows, SameMovesAsDenseRowsOnTheSameHandOuts) {
  for (const Regime& g : regimes()) {
    for (bool hashing : hash_tables()) {
      const unsigned seed = 100 + g.degree + hashing;
      SCOPED_TRACE(std::string(g.name) + " hash_table=" + std::to_string(hashing) + " seed " +
                   std::to_string(seed));
      std::mt19937_64 rng(seed);
      const Dense d = random_graph(g.n, g.degree, rng, g.largest);
      std::vector<std::vector<uint64_t>> starts;
      // A second start follows the block's last search (a warm start on dense rows).
      const int count = SLOW_DEVICE ? 1 : (SANITIZED ? 2 : 3);
      for (int i = 0; i < count; ++i) starts.push_back(random_bits(d.n, rng));
      const GPU_PARAMS gp{8, hashing};
      for (int rule : rules()) {
        SCOPED_TRACE(RULE_NAMES[rule]);
        RowLayout sparse_layout{}, dense_layout{};
        const int32_t batch = effort(SANITIZED ? d.n : 2 * d.n);
        const auto sparse = run_all(d, starts, rule, gp, SIZE_MAX, &sparse_layout, batch);
        const auto dense =
            run_all(d, starts, rule, gp, record_only_heap(d.n), &dense_layout, batch);
        EXPECT_EQ(sparse_layout, g.layout);
        EXPECT_EQ(dense_layout, DENSE);
        // The chunk minima and the gain buckets pick PositiveMin's improving moves and
        // RandomMin's random moves among the same candidates by other draws; every other
        // choice is the same.
        const bool summaries = g.layout == SPARSE_CHUNKS || g.layout == SPARSE_BUCKETS;
        if (summaries && (rule == POSITIVE_MIN || rule == RANDOM_MIN)) continue;
        EXPECT_EQ(sparse, dense);
      }
    }
  }
}

TEST(SparseRows, EveryRuleFindsTheOptimumOfSmallSparseModels) {
  constexpr int STARTS = SLOW_BAND ? 6 : 12;
  for (int degree : {1, 3}) {
    const unsigned seed = 7 + degree;
    SCOPED_TRACE("degree " + std::to_string(degree) + " seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    const Dense d = random_graph(18, degree, rng);
    const int64_t optimum = brute_force_minimum(d);
    for (bool hashing : hash_tables()) {
      const GPU_PARAMS gp{8, hashing};
      KernelHost host(d, 1, 1, gp);  // one block: the same draws on every run
      ASSERT_TRUE(host.ok());
      ASSERT_EQ(host.launch(), cudaSuccess);
      for (int rule = 0; rule < 5; ++rule) {
        SCOPED_TRACE(std::string(RULE_NAMES[rule]) + " hash_table=" + std::to_string(gp.hash_table));
        int64_t best = INT64_MAX;
        for (int s = 0; s < STARTS; ++s) {
          const std::vector<uint64_t> start = random_bits(d.n, rng);
          host.publish(0, hand_out(start, rule, 0, s, 100, 20));
          INST_t r;
          ASSERT_TRUE(host.fetch(0, r));
          EXPECT_EQ(r.energy, energy(d, r.bits));
          EXPECT_GE(r.energy, optimum);
          EXPECT_LE(r.energy, energy(d, start.data()));
          best = std::min(best, r.energy);
        }
        EXPECT_EQ(best, optimum);
        if (rule == 0) {
          EXPECT_NE(observed_layout(host), DENSE);
        }
      }
      host.stop_island(0);
      ASSERT_EQ(host.wait_kernel(), cudaSuccess);
    }
  }
}

// With room for the set-up record only, the kernel reads dense rows and makes the same moves;
// with no heap at all it also reads dense rows (and, not knowing the rows, tunes the search
// as for a dense model).
TEST(SparseRows, FallsBackToDenseRowsWhenTheHeapCannotHoldTheIndex) {
  std::mt19937_64 rng(21);
  const Dense d = random_graph(large(N - 10), 2, rng);
  const std::vector<uint64_t> start = random_bits(d.n, rng);
  RowLayout layout{};
  const GPU_PARAMS gp{8, false};
  const int32_t batch = effort(500);
  const auto reference = run_all(d, {start}, MAX_MIN, gp, SIZE_MAX, &layout, batch);
  ASSERT_NE(layout, DENSE);
  EXPECT_EQ(run_all(d, {start}, MAX_MIN, gp, record_only_heap(d.n), &layout, batch), reference);
  EXPECT_EQ(layout, DENSE);
  run_all(d, {start}, MAX_MIN, gp, NO_HEAP, &layout, batch);  // checks the results' energies
  EXPECT_EQ(layout, DENSE);
}

// The set-up of the index with only some blocks running: `late` blocks start only once the
// others have their view (as blocks that a GPU makes resident only when others end), or the
// other way round. Every view is the same, and the entries are the rows' nonzeros.
TEST(SparseRows, IndexIsBuiltByWhicheverBlocksRun) {
  std::mt19937_64 rng(33);
  const Dense d = random_graph(large(N - 7), 2, rng);
  KernelHost host(d, 1, 1);  // for its device copy of the matrix
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(cudaDeviceSetLimit(cudaLimitMallocHeapSize, SIZE_MAX), cudaSuccess);
  constexpr int BLOCKS = 5;
  for (bool first_alone : {true, false}) {
    SCOPED_TRACE(first_alone ? "block 0 builds it alone" : "block 0 starts last");
    DeviceState* state = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&state), sizeof(DeviceState)), cudaSuccess);
    ASSERT_EQ(cudaMemset(state, 0, sizeof(DeviceState)), cudaSuccess);
    std::atomic<int> ready{0};
    SparseRows views[BLOCKS] = {};
    std::vector<std::set<std::pair<int, int32_t>>> rows(d.n);
    const WMAT* w = host.device_matrix();
    // A kernel of its own: each block's leader waits for its turn, the block takes part in the
    // set-up, and its leader records the view (block 0 also the entries).
    auto set_up = [&] {
      const int b = static_cast<int>(vexa_sys::block_index());
      const bool late = first_alone ? b > 0 : b == 0;
      blk::leader([&] {
        while (late && ready.load() < (first_alone ? 1 : BLOCKS - 1)) std::this_thread::yield();
      });
      VEXA_SHARED(SparseRows, view);
      const bool done = prepare_rows(*w, state, view);
      blk::leader([&] {
        EXPECT_TRUE(done);
        views[b] = view;
        if (b == 0 && view.layout != DENSE)
          for (int k = 0; k < d.n; ++k)
            for (uint32_t e = view.start[k]; e < view.start[k + 1]; ++e)
              rows[k].emplace(var_of(view.col[e]), view.val[e]);
        ++ready;
        while (ready.load() < BLOCKS) std::this_thread::yield();
      });
      release_rows(state, BLOCKS);
    };
    cudaStream_t stream;
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    ASSERT_EQ(VEXA_LAUNCH(set_up, dim3(BLOCKS), dim3(T), stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    cudaStreamDestroy(stream);
    for (int b = 1; b < BLOCKS; ++b) {
      EXPECT_EQ(views[b].layout, views[0].layout);
      EXPECT_EQ(views[b].start, views[0].start);
      EXPECT_EQ(views[b].col, views[0].col);
    }
    ASSERT_NE(views[0].layout, DENSE);
    EXPECT_FALSE(views[0].checked);
    for (int k = 0; k < d.n; ++k) {
      std::set<std::pair<int, int32_t>> want;
      for (int j = 0; j < d.n; ++j)
        if (j != k && d.at(k, j) != 0) want.emplace(j, static_cast<int32_t>(d.at(k, j)));
      EXPECT_EQ(rows[k], want) << "row " << k;
    }
    cudaFree(state);
  }
}

// The same with the CPU device's residency cap: one block per multiprocessor, so that part of
// a grid of twice the multiprocessors starts only when resident blocks end, at the stop records.
// The resident blocks build the index and serve every island.
TEST(SparseRows, ResidentBlocksBuildTheIndexAndServeEveryIsland) {
  setenv("VEXA_CPUDEV_OCCUPANCY", "1", 1);
  cpudev::reload_config();
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  const int islands = 2, per_island = prop.multiProcessorCount + 1;  // more than run at once
  std::mt19937_64 rng(44);
  const Dense d = random_graph(large(N - 9), 2, rng);
  {
    KernelHost host(d, islands, per_island);
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.launch(), cudaSuccess);
    for (int j = 0; j < islands; ++j)
      host.publish(j, hand_out(random_bits(d.n, rng), MAX_MIN, 0, j, effort(200), 40));
    for (int j = 0; j < islands; ++j) {
      INST_t r;
      ASSERT_TRUE(host.fetch(j, r)) << "island " << j;
      EXPECT_EQ(r.energy, energy(d, r.bits));
    }
    EXPECT_NE(observed_layout(host), DENSE);
    for (int j = 0; j < islands; ++j) host.stop_island(j);
    EXPECT_EQ(host.wait_kernel(), cudaSuccess);
  }
  unsetenv("VEXA_CPUDEV_OCCUPANCY");
  cpudev::reload_config();
}

}  // namespace
