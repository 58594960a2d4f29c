// The block interface on the CPU device: a kernel written with Lanes, for_positions and the
// block reductions computes the same argmin and sum as a plain loop, and visits the band's
// positions exactly once, in the layout's order. Compiled once per band (VEXA_BAND_N).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/device/block.cuh"
#include "engine/wmat.h"

namespace {

using namespace BAND_NS;

struct Reduced {
  blk::Key min_key = 0;
  int64_t total = 0;
  bool any_negative = false;
};

// Runs body on the CPU device as a one-block kernel of T threads and waits for it.
template <class F>
void run_block(F body) {
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
  ASSERT_EQ(cpudev::launch(stream, dim3(1), dim3(T), body), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

Reduced reduce_on_device(const std::vector<int32_t>& values) {
  Reduced out;
  run_block([&] {
    blk::Lanes<int32_t> lanes;
    blk::for_positions([&](int q, int i) { lanes[i] = values[q]; });
    blk::Key key = blk::NO_KEY;
    int64_t total = 0;
    bool negative = false;
    blk::for_positions([&](int q, int i) {
      const blk::Key k = blk::position_key(static_cast<uint32_t>(lanes[i]) ^ 0x80000000u, q);
      key = k < key ? k : key;
      total += lanes[i];
      negative |= lanes[i] < 0;
    });
    out.min_key = blk::argmin(key);
    out.total = blk::sum(total);
    out.any_negative = blk::any(negative);
  });
  return out;
}

TEST(BlockInterface, ArgminAndSumMatchAPlainLoop) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  struct Case { const char* name; int32_t lo, hi; };
  constexpr Case cases[] = {{"wide", INT32_MIN, INT32_MAX}, {"few values", -3, 3}, {"positive", 0, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<int32_t> draw(c.lo, c.hi);
    std::vector<int32_t> values(N);
    for (int32_t& v : values) v = draw(rng);
    int best = 0;
    int64_t total = 0;
    for (int q = 0; q < N; ++q) {
      if (values[q] < values[best]) best = q;  // first of equal minima: the lowest position
      total += values[q];
    }
    const Reduced r = reduce_on_device(values);
    EXPECT_EQ(blk::key_position(r.min_key), best);
    EXPECT_EQ(r.total, total);
    EXPECT_EQ(r.any_negative, c.lo < 0);
  }
}

TEST(BlockInterface, TiesGoToTheLowestPosition) {
  std::vector<int32_t> values(N, 7);
  values[N - 1] = values[N / 2 + 1] = values[N / 2] = -1;  // in different threads
  EXPECT_EQ(blk::key_position(reduce_on_device(values).min_key), N / 2);
}

// min_position over ranks given per position, as the search kernel's fused pass uses it.
int min_position_on_device(const std::vector<uint32_t>& ranks) {
  int found = -2;
  run_block([&] { found = blk::min_position([&](int q, int) { return ranks[q]; }); });
  return found;
}

TEST(BlockInterface, MinPositionFindsTheLowestPositionOfTheSmallestRank) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<uint32_t> ranks(N);
  for (uint32_t& r : ranks) r = rng() % 50 + 10;
  int best = 0;
  for (int q = 1; q < N; ++q)
    if (ranks[q] < ranks[best]) best = q;
  EXPECT_EQ(min_position_on_device(ranks), best);

  std::vector<uint32_t> none(N, blk::NO_RANK);
  EXPECT_EQ(min_position_on_device(none), -1);
  none[N - 1] = blk::NO_RANK - 1;  // the largest rank that still counts
  EXPECT_EQ(min_position_on_device(none), N - 1);
}

TEST(BlockInterface, ForPositionsVisitsEveryPositionOnceInLayoutOrder) {
  std::vector<int> visits(N, 0), order;
  std::vector<int> lane_of(N, -1);
  run_block([&] {
    blk::for_positions([&](int q, int i) {
      ++visits[q];
      order.push_back(q);
      lane_of[q] = i;
    });
  });
  for (int q = 0; q < N; ++q) EXPECT_EQ(visits[q], 1) << "position " << q;
  for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]);
  // Distinct positions never share a lane.
  std::vector<int> lane_uses(blk::LANES, 0);
  for (int q = 0; q < N; ++q) ++lane_uses[lane_of[q]];
  for (int uses : lane_uses) EXPECT_EQ(uses, 1);
}

TEST(BlockInterface, PositionsFollowTheWeightRowOrder) {
  for (int k = 0; k < N; ++k) {
    EXPECT_EQ(blk::pos_of(k), perm(k));
    EXPECT_EQ(blk::var_of(blk::pos_of(k)), k);
  }
}

TEST(BlockInterface, BitVectorsRoundTripThroughLaneBits) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> words(WORDS), back(WORDS, ~0ull);
  for (uint64_t& w : words) w = rng();
  std::vector<int32_t> masks(N);
  run_block([&] {
    blk::LaneBits bits;
    blk::load_bits(bits, words.data());
    blk::for_positions([&](int q, int i) { masks[q] = bits.mask(i); });
    blk::store_bits(bits, back.data(), nullptr);
  });
  EXPECT_EQ(back, words);
  for (int q = 0; q < N; ++q) {
    const int k = blk::var_of(q);
    EXPECT_EQ(masks[q], (words[k / 64] >> (k % 64) & 1) ? -1 : 0) << "position " << q;
  }
}

}  // namespace
