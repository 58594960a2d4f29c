// The block interface against plain loops: a kernel written with Lanes, Gains, for_positions
// and the block reductions computes the same argmin, min_position, sum and any as a loop over
// all N positions, and visits the band's positions exactly once, in the layout's order.
// Compiled once per band (VEXA_BAND_N); the CPU build runs the CPU branch (one host thread per
// block), the SIMT build the GPU branch (one fiber per thread).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/device/block.cuh"
#include "engine/records/wmat.h"

namespace {

using namespace BAND_NS;

// Runs block_kernel on the CPU device as a one-block kernel of T threads and waits for it.
template <class F>
void run_block(F block_kernel) {
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
  ASSERT_EQ(VEXA_LAUNCH(block_kernel, dim3(1), dim3(T), stream), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// Positions worth a case of their own: the first and last of the first plane, of the planes
// that a GPU thread keeps in registers and of those in shared memory, and the last.
std::vector<int> telling_positions() {
  std::vector<int> qs = {0, 1, T - 1, N / 2 + 1, N - 1};
  if (P > 1) qs.insert(qs.end(), {T, N - T});
  if (P > 8) qs.insert(qs.end(), {8 * T - 1, 8 * T, 8 * T + T / 2 + 3});
  return qs;
}

struct Reduced {
  blk::Key min_key = 0;
  int64_t total = 0;
  bool any_negative = false;
};

Reduced reduce_on_device(const std::vector<int32_t>& values) {
  Reduced out;
  run_block([&] {
    blk::Gains lanes;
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

TEST(BlockInterface, ArgminSumAndAnyMatchAPlainLoop) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  struct Case {
    const char* name;
    int32_t lo, hi;
  };
  constexpr Case cases[] = {{"wide", INT32_MIN, INT32_MAX},
                            {"few values, many ties", -3, 3},
                            {"positive", 0, 9},
                            {"all INT32_MIN", INT32_MIN, INT32_MIN},
                            {"all INT32_MAX", INT32_MAX, INT32_MAX}};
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
  values.assign(N, 7);
  values[N - 1] = values[T - 1] = values[1] = -1;  // threads 1 and T - 1
  EXPECT_EQ(blk::key_position(reduce_on_device(values).min_key), 1);
}

TEST(BlockInterface, AnyIsTrueWhenOnePositionIsSet) {
  for (int q : telling_positions()) {
    SCOPED_TRACE("position " + std::to_string(q));
    std::vector<int32_t> values(N, 1);
    values[q] = -1;
    EXPECT_TRUE(reduce_on_device(values).any_negative);
  }
  EXPECT_FALSE(reduce_on_device(std::vector<int32_t>(N, 0)).any_negative);
}

// min_position over ranks given per position, as the search kernel's fused pass uses it, and
// min_position_deferred with the ranks below deferred_below deferred (they are below all
// others, as the contract asks; the pass gives them in reverse order, which must not count).
struct Found {
  int plain = -2, deferred = -2;
};

Found min_position_on_device(const std::vector<uint32_t>& ranks, uint32_t deferred_below = 1) {
  Found found;
  run_block([&] {
    found.plain = blk::min_position([&](int q, int) { return ranks[q]; });
    found.deferred = blk::min_position_deferred(
        [&](int q, int) {
          return ranks[q] < deferred_below ? deferred_below - 1 - ranks[q] : ranks[q];
        },
        [&](int q) { return ranks[q]; }, deferred_below);
  });
  return found;
}

int plain_min_position(const std::vector<uint32_t>& ranks) {
  int best = -1;
  for (int q = 0; q < N; ++q)
    if (ranks[q] != blk::NO_RANK && (best < 0 || ranks[q] < ranks[best])) best = q;
  return best;
}

void expect_min_position(const std::vector<uint32_t>& ranks, uint32_t deferred_below) {
  const int expected = plain_min_position(ranks);
  const Found found = min_position_on_device(ranks, deferred_below);
  EXPECT_EQ(found.plain, expected);
  EXPECT_EQ(found.deferred, expected);
}

TEST(BlockInterface, MinPositionFindsTheLowestPositionOfTheSmallestRank) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  struct Case {
    const char* name;
    uint32_t lo, span;  // ranks lo .. lo + span - 1
  };
  constexpr Case cases[] = {{"spread", 10, 1u << 30},
                            {"many ties", 10, 3},
                            {"largest ranks that count", blk::NO_RANK - 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> ranks(N);
    for (uint32_t& r : ranks) r = c.lo + static_cast<uint32_t>(rng() % c.span);
    const uint32_t half = c.lo + c.span / 2;
    expect_min_position(ranks, half);
    for (int i = 0; i < N; i += 2) ranks[rng() % N] = blk::NO_RANK;  // many excluded
    expect_min_position(ranks, half);
  }
}

TEST(BlockInterface, MinPositionWithNoOrOneAllowedPosition) {
  std::vector<uint32_t> none(N, blk::NO_RANK);
  EXPECT_EQ(min_position_on_device(none).plain, -1);
  EXPECT_EQ(min_position_on_device(none).deferred, -1);
  for (int q : telling_positions()) {
    for (uint32_t rank : {0u, 1u, blk::NO_RANK - 1}) {
      SCOPED_TRACE("position " + std::to_string(q) + " rank " + std::to_string(rank));
      std::vector<uint32_t> one(N, blk::NO_RANK);
      one[q] = rank;
      const Found found = min_position_on_device(one, 2);
      EXPECT_EQ(found.plain, q);
      EXPECT_EQ(found.deferred, q);
    }
  }
}

TEST(BlockInterface, ForPositionsVisitsEveryPositionOnceInLayoutOrder) {
  // Each thread's call visits its LANES positions with lanes 0, 1, ... in increasing position
  // order; the calls of all threads together visit every position once.
  std::vector<int> visits(N, 0), order, lanes;
  run_block([&] {
    blk::for_positions([&](int q, int i) {
      ++visits[q];
      order.push_back(q);
      lanes.push_back(i);
    });
  });
  for (int q = 0; q < N; ++q) EXPECT_EQ(visits[q], 1) << "position " << q;
  ASSERT_EQ(order.size(), static_cast<size_t>(N));
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(lanes[i], static_cast<int>(i % blk::LANES)) << "visit " << i;
    if (i % blk::LANES != 0) {
      EXPECT_LT(order[i - 1], order[i]) << "visit " << i;
    }
  }
}

TEST(BlockInterface, GainsAndBitsServeEveryPositionToAllThreads) {
  // Gains hold a value per position (from 12 planes on, some in shared memory); value_at and
  // mask_at give it to every thread.
  std::vector<int32_t> written(N);
  for (int q = 0; q < N; ++q) written[q] = q % 3 == 0 ? -q : q * 7 + 1;
  const std::vector<int> qs = telling_positions();
  std::vector<int32_t> read_back(N, 0);
  std::vector<int> wrong_value(qs.size(), 0), wrong_mask(qs.size(), 0);
  run_block([&] {
    blk::Gains gains;
    blk::LaneBits bits{};
    blk::for_positions([&](int q, int i) {
      gains[i] = written[q];
      bits.set_if(i, q % 3 == 0);
    });
    for (size_t k = 0; k < qs.size(); ++k) {
      wrong_value[k] += blk::value_at(gains, qs[k]) != written[qs[k]];
      wrong_mask[k] += blk::mask_at(bits, qs[k]) != (qs[k] % 3 == 0 ? -1 : 0);
    }
    blk::for_positions([&](int q, int i) { read_back[q] = gains[i]; });
  });
  EXPECT_EQ(read_back, written);
  for (size_t k = 0; k < qs.size(); ++k) {
    EXPECT_EQ(wrong_value[k], 0) << "value_at position " << qs[k];
    EXPECT_EQ(wrong_mask[k], 0) << "mask_at position " << qs[k];
  }
}

TEST(BlockInterface, TheVariableOfAPositionInvertsTheWeightRowOrder) {
  for (int k = 0; k < N; ++k) EXPECT_EQ(var_of(perm(k)), k);
}

TEST(BlockInterface, BitVectorsRoundTripThroughLaneBits) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> words(WORDS), back(WORDS, ~0ull);
  for (uint64_t& w : words) w = rng();
  std::vector<int32_t> masks(N);
  run_block([&] {
    VEXA_SHARED(uint64_t, scratch[WORDS]);
    blk::LaneBits bits;
    blk::load_bits(bits, words.data());
    blk::for_positions([&](int q, int i) { masks[q] = bits.mask(i); });
    blk::store_bits(bits, back.data(), scratch);
  });
  EXPECT_EQ(back, words);
  for (int q = 0; q < N; ++q) {
    const int k = var_of(q);
    EXPECT_EQ(masks[q], (words[k / 64] >> (k % 64) & 1) ? -1 : 0) << "position " << q;
  }
}

}  // namespace
