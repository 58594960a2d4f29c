// The search kernel's ring protocol on the CPU device, with the test playing the host: one
// result per hand-out with the contract's fields, stop records and the kill byte end the
// blocks, and results report overflow of the 32-bit arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>

#include "engine/device/row_survey.cuh"
#include "tests/engine/kernel_host.h"

namespace {

using namespace kernel_test;
using Labels = std::tuple<int, int, int>;  // instance, algorithm, generation

struct Geometry {
  int islands, blocks_per_island;
};

class KernelProtocol : public ::testing::TestWithParam<Geometry> {};

// Checks the fields of result r of island j against the model and the island's blocks.
void expect_sound_result(const INST_t& r, const Dense& d, int j, int islands, int per_island,
                         int32_t batch) {
  EXPECT_EQ(r.energy, energy(d, r.bits));
  for (int k = d.n; k < N; ++k) EXPECT_FALSE(bit(r.bits, k)) << "variable " << k;
  EXPECT_EQ(r.block % islands, j);  // block b serves island b mod islands
  EXPECT_LT(r.block, islands * per_island);
  EXPECT_GT(r.batch_cycles, 0);
  EXPECT_LE(r.batch_cycles, 5 * batch);
  EXPECT_GE(r.tts, 0);
  EXPECT_GE(r.device_count, 0);
  EXPECT_TRUE(r.param >= -9 && r.param <= 0) << int(r.param);
  EXPECT_EQ(r.overflow & 1, 0);
}

TEST_P(KernelProtocol, StoppedAfterTheFirstHandOutsAnswersEachOnce) {
  const Geometry g = GetParam();
  const unsigned seed = 20261216;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const Dense d = random_dense(large(N - 5), -50, 50, rng);
  KernelHost host(d, g.islands, g.blocks_per_island);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  const int32_t batch = 200;
  std::vector<std::vector<Labels>> sent(g.islands);
  for (int j = 0; j < g.islands; ++j) {
    for (int i = 0; i < 2 * g.blocks_per_island; ++i) {
      const int algorithm = (i + j) % 5, instance = (i + 2) % 10, generation = 100 * j + i;
      host.publish(j, hand_out(random_bits(N, rng), algorithm, instance, generation, batch, 40));
      sent[j].emplace_back(instance, algorithm, generation);
    }
    host.stop_island(j);
  }
  for (int j = 0; j < g.islands; ++j) {
    std::vector<Labels> got;
    for (size_t i = 0; i < sent[j].size(); ++i) {
      INST_t r;
      ASSERT_TRUE(host.fetch(j, r)) << "island " << j << " result " << i + 1;
      EXPECT_EQ(r.sequence, static_cast<int64_t>(i + 1));
      expect_sound_result(r, d, j, g.islands, g.blocks_per_island, batch);
      got.emplace_back(r.instance, r.algorithm, r.generation);
    }
    std::sort(got.begin(), got.end());
    std::sort(sent[j].begin(), sent[j].end());
    EXPECT_EQ(got, sent[j]) << "island " << j;
  }
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
  for (int j = 0; j < g.islands; ++j)  // nothing beyond one result per hand-out
    EXPECT_EQ(host.receive_sequence(j, 2 * g.blocks_per_island), 0);
}

INSTANTIATE_TEST_SUITE_P(Geometries, KernelProtocol,
                         ::testing::Values(Geometry{1, 1}, Geometry{1, 3}, Geometry{3, 2}),
                         [](const auto& info) {
                           return std::to_string(info.param.islands) + "x" +
                                  std::to_string(info.param.blocks_per_island);
                         });

// A half-written slot (the record there, its sequence word still 0) is not taken either: the
// first hand-out completes that slot.
TEST(KernelRing, OneBlockServesAStreamOfCompleteHandOutsInOrder) {
  std::mt19937_64 rng(7);
  const Dense d = random_dense(40, -9, 9, rng);
  KernelHost host(d, 1, 1);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  host.write_record_only(0, hand_out(random_bits(d.n, rng), 0, 2, 99, 100, 20));
  INST_t early;
  EXPECT_FALSE(host.fetch(0, early, reaction(std::chrono::milliseconds(50))));
  constexpr int HAND_OUTS = 13;  // the 4-slot rings wrap three times
  int sent = 0;
  auto send = [&] { host.publish(0, hand_out(random_bits(d.n, rng), sent % 5, 2, sent, 100, 20)), ++sent; };
  send();
  send();
  for (int m = 1; m <= HAND_OUTS; ++m) {
    INST_t r;
    ASSERT_TRUE(host.fetch(0, r));
    EXPECT_EQ(r.generation, m - 1);  // a single block answers in hand-out order
    EXPECT_EQ(r.block, 0);
    EXPECT_EQ(r.energy, energy(d, r.bits));
    if (sent < HAND_OUTS) send();
  }
  host.stop_island(0);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
}

TEST(KernelRing, SeveralBlocksServeALongStreamExactlyOnce) {
  std::mt19937_64 rng(11);
  const Dense d = random_dense(24, -9, 9, rng);
  constexpr int BLOCKS = 3, HAND_OUTS = SLOW_BAND ? 48 : 120;  // the 12-slot ring wraps
  KernelHost host(d, 1, BLOCKS);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  int sent = 0;
  auto send = [&] { host.publish(0, hand_out(random_bits(d.n, rng), sent % 5, 1, sent, 100, 20)), ++sent; };
  while (sent < 2 * BLOCKS) send();
  std::vector<int> generations;
  for (int m = 1; m <= HAND_OUTS; ++m) {
    INST_t r;
    ASSERT_TRUE(host.fetch(0, r, std::chrono::seconds(20))) << "result " << m;
    generations.push_back(r.generation);
    if (sent < HAND_OUTS) send();
  }
  host.stop_island(0);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
  std::sort(generations.begin(), generations.end());
  for (int i = 0; i < HAND_OUTS; ++i) EXPECT_EQ(generations[i], i);
}

// Time from the kill request to the end of the kernel.
std::chrono::milliseconds time_to_end(KernelHost& host) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host.kill(), cudaSuccess);
  EXPECT_EQ(host.wait_kernel(), cudaSuccess);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

TEST(KernelKill, EndsWaitingBlocksPromptlyWithoutResults) {
  std::mt19937_64 rng(3);
  KernelHost host(random_dense(large(N), -5, 5, rng), 2, 2);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_LT(time_to_end(host), reaction(std::chrono::seconds(1)));
  EXPECT_EQ(host.receive_sequence(0, 0), 0);
}

TEST(KernelKill, EndsASearchMidwayWithoutItsResult) {
  std::mt19937_64 rng(4);
  const Dense d = random_dense(large(N), -1000, 1000, rng);
  KernelHost host(d, 1, 1, GPU_PARAMS{8, false});
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  // Far more flips than the test waits for; the stall limit equals the budget / 5 and a
  // random model keeps improving rarely, so give the search a long stall too.
  host.publish(0, hand_out(random_bits(N, rng), 0, 0, 0, 200000000, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(time_to_end(host), reaction(std::chrono::seconds(1)));
  EXPECT_EQ(host.receive_sequence(0, 0), 0);
}

TEST(KernelKill, SetBeforeTheLaunchEndsAtOnce) {
  std::mt19937_64 rng(5);
  KernelHost host(random_dense(10, -5, 5, rng), 1, 2);
  ASSERT_TRUE(host.ok());
  host.publish(0, hand_out(random_bits(10, rng), 0, 0, 0, 100, 20));
  ASSERT_EQ(host.kill(), cudaSuccess);
  ASSERT_EQ(host.launch(), cudaSuccess);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
  EXPECT_EQ(host.receive_sequence(0, 0), 0);
}

TEST(KernelDeadline, EndsALongSearchWithItsBestAndAnswersLaterHandOutsAtOnce) {
  std::mt19937_64 rng(6);
  const Dense d = random_dense(large(N), -1000, 1000, rng);
  KernelHost host(d, 1, 1, GPU_PARAMS{8, false});
  ASSERT_TRUE(host.ok());
  // The SIMT build's set-up and start take seconds, more while other tests load the machine
  // (6 s were once too few): its deadline leaves room for them, so the search makes flips.
  const std::chrono::milliseconds left =
      SLOW_DEVICE ? std::chrono::milliseconds(15000) : reaction(std::chrono::milliseconds(200));
  ASSERT_EQ(host.set_time_left(std::chrono::nanoseconds(left).count()), cudaSuccess);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(host.launch(), cudaSuccess);
  // Effort far beyond the deadline; a random model rarely stalls.
  host.publish(0, hand_out(random_bits(d.n, rng), 0, 0, 0, 200000000, 20));
  INST_t first;
  ASSERT_TRUE(host.fetch(0, first, left + reaction(std::chrono::seconds(10))));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, left);
  EXPECT_LT(waited, left + reaction(std::chrono::seconds(5))) << "the search ran past its deadline";
  EXPECT_GT(first.batch_cycles, 0);
  EXPECT_EQ(first.energy, energy(d, first.bits));
  host.publish(0, hand_out(random_bits(d.n, rng), 1, 3, 1, 200000000, 20));
  INST_t second;
  ASSERT_TRUE(host.fetch(0, second, reaction(std::chrono::seconds(10))));
  EXPECT_EQ(second.batch_cycles, 0) << "answered without a search";
  EXPECT_EQ(second.energy, first.energy);
  EXPECT_EQ(std::memcmp(second.bits, first.bits, sizeof first.bits), 0);
  EXPECT_EQ(second.instance, 3);  // the labels are the hand-out's own
  EXPECT_EQ(second.generation, 1);
  host.stop_island(0);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
}

TEST(KernelOverflow, GainsBeyondInt32SetTheOverflowBit) {
  struct Case {
    const char* name;
    int64_t coupling;
    uint64_t start;  // the hand-out's bits
    bool overflows;
  };
  // Four variables all coupled: a gain is up to three couplings plus the diagonal. From all
  // four set, the gains computed at the start overflow; from none set, with negative
  // couplings the descent's second flip takes the other gains below INT32_MIN.
  constexpr Case cases[] = {{"fits", 1 << 28, 0xF, false},
                            {"start leaves int32", 1 << 30, 0xF, true},
                            {"update leaves int32", -(1 << 30), 0, true},
                            {"weight INT32_MIN", INT32_MIN, 0xF, true}};
  // Four variables all coupled are sparse rows in a band of 64 or more: the kernel indexes them,
  // or reads dense rows when the device heap holds only its set-up record or nothing at all;
  // every way must report the overflow.
  const size_t heaps[] = {SIZE_MAX, sizeof(RowIndex) + 4 * 5, 0};
  for (const Case& c : cases) {
    for (size_t heap : heaps) {
      SCOPED_TRACE(std::string(c.name) + " heap " + std::to_string(heap));
      Dense d{4, std::vector<int64_t>(16, c.coupling)};
      for (int i = 0; i < 4; ++i) d.set(i, i, -1);
      KernelHost host(d, 1, 1, GPU_PARAMS{}, heap);
      ASSERT_TRUE(host.ok());
      ASSERT_EQ(host.launch(), cudaSuccess);
      std::vector<uint64_t> bits(WORDS, 0);
      bits[0] = c.start;
      host.publish(0, hand_out(bits, 0, 0, 0, 100, 20));
      INST_t r;
      ASSERT_TRUE(host.fetch(0, r));
      EXPECT_EQ(r.overflow & 1, c.overflows ? 1 : 0);
      if (!c.overflows) {
        EXPECT_EQ(r.energy, energy(d, r.bits));
      }
      host.stop_island(0);
      ASSERT_EQ(host.wait_kernel(), cudaSuccess);
    }
  }
}

}  // namespace
