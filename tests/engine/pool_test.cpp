// The solution pool: its random source, ranking and victim rule, the PARAM check, the
// rank-biased choice, the generator and algorithm choices and the generators' bit statistics.
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/band/messages.h"
#include "engine/islands/pool.h"
#include "solve_state_fixture.h"

namespace BAND_NS {
namespace {

class PoolTest : public SolveState {
 protected:
  void usePool(int size, uint64_t seed) {
    pool = std::make_unique<SOLPOOL>(size);
    pool->init(target, result);
    pool->state = seed;
  }
  // Member i gets energy energies[i] and bits word0s[i] in word 0 (others 0), ranks in order.
  void setMembers(const std::vector<int64_t>& energies, const std::vector<uint64_t>& word0s) {
    for (size_t i = 0; i < energies.size(); ++i) {
      INST_t& m = pool->pool[i];
      m = default_record();
      m.energy = energies[i];
      m.bits[0] = word0s[i];
      m.instance = 3;
      pool->order[i] = static_cast<int32_t>(i);
    }
  }
  // Fraction of set bits over `calls` runs of gen.
  double onesAfter(int calls, const std::function<void()>& gen) {
    double sum = 0;
    for (int c = 0; c < calls; ++c) {
      gen();
      sum += ones_fraction(target);
    }
    return sum / calls;
  }

  std::unique_ptr<SOLPOOL> pool;
  INST_t target = default_record();
  INST_t result = default_record();
};

TEST_F(PoolTest, SameSeedGivesTheXorshiftSequence) {
  constexpr uint64_t seed = 0x1234567887654321ull;
  SCOPED_TRACE("seed " + std::to_string(seed));
  usePool(8, seed);
  pool->random(0);
  uint64_t x = seed;
  for (int w = 0; w < WORDS; ++w) {
    x = xor_shift(x);
    ASSERT_EQ(target.bits[w], x) << "word " << w;
  }
  EXPECT_EQ(target.instance, 0);

  // Two pools from one seed breed identical hand-outs.
  SOLPOOL twin(8);
  INST_t twin_target = default_record(), twin_result = default_record();
  twin.init(twin_target, twin_result);
  usePool(8, seed);
  twin.state = seed;
  pool->randomInit();
  twin.randomInit();
  for (int step = 0; step < 50; ++step) {
    const int8_t g = pool->selInst();
    ASSERT_EQ(g, twin.selInst());
    pool->mutation(2);
    twin.mutation(2);
    pool->cross(3);
    twin.cross(3);
    ASSERT_EQ(std::memcmp(target.bits, twin_target.bits, sizeof target.bits), 0);
    ASSERT_EQ(pool->selAlgorithm(), twin.selAlgorithm());
  }
}

TEST_F(PoolTest, RandomInitMakesUnevaluatedRandomMembers) {
  usePool(50, 77);
  pool->randomInit();
  double ones = 0;
  for (int i = 0; i < 50; ++i) {
    const INST_t& m = pool->pool[i];
    EXPECT_EQ(m.energy, INT64_MAX);
    EXPECT_EQ(m.instance, 0);
    EXPECT_EQ(m.algorithm, -1);
    EXPECT_EQ(m.tts, -1000000000);
    EXPECT_EQ(pool->order[i], i);
    ones += ones_fraction(m);
  }
  EXPECT_NEAR(ones / 50, 0.5, 0.02);

  gv->init_and_draws = 1;
  pool->randomInit();
  EXPECT_NEAR(ones_fraction(pool->pool[0]), 0.25, 0.1);
}

TEST_F(PoolTest, FirstResultAfterRandomInitTakesRankZero) {
  usePool(6, 5);
  pool->randomInit();
  result = default_record();
  result.energy = -3;
  pool->insert();
  for (int r = 0; r < 6; ++r) EXPECT_EQ(pool->order[r], r);
  EXPECT_EQ(pool->pool[0].energy, -3);
}

struct InsertCase {
  const char* what;
  int64_t energies[4];
  uint64_t words[4];
  int proximity;
  int64_t e;
  uint64_t word;
  int by_rank[4];  // member index at each rank afterwards, -1 = the result
};

constexpr InsertCase kInsertCases[] = {
    {"new best replaces rank 0 when nothing below is near", {1, 3, 5, 7}, {1, 2, 4, 8}, 0, 0,
     0xF0, {-1, 1, 2, 3}},
    {"equal energy ranks first and replaces that member", {1, 3, 3, 7}, {1, 2, 4, 8}, 0, 3,
     0xF0, {0, -1, 2, 3}},
    {"the near member nearest the worst end is the victim", {1, 3, 5, 7},
     {1, 2, 0xF1, 0xF0}, 1, 2, 0xF0, {0, -1, 1, 2}},
    {"a near member above the worst one", {1, 3, 5, 7}, {1, 2, 0xF1, 0xF00}, 1, 2, 0xF0,
     {0, -1, 1, 3}},
    {"near members at or above rank k are not victims", {1, 3, 5, 7}, {0xF0, 2, 4, 8}, 0, 2,
     0xF0, {0, -1, 2, 3}},
    {"worse than every member is dropped", {1, 3, 5, 7}, {1, 2, 4, 8}, 64, 9, 0xF0,
     {0, 1, 2, 3}},
    {"equal to the worst member replaces it", {1, 3, 5, 7}, {1, 2, 4, 8}, 0, 7, 0xF0,
     {0, 1, 2, -1}},
    {"negative energies compare signed", {-9, -5, 0, 4}, {1, 2, 4, 0xF0}, 0, -6, 0xF0,
     {0, -1, 1, 2}},
};

TEST_F(PoolTest, InsertRanksByEnergyAndPicksTheVictim) {
  for (const InsertCase& c : kInsertCases) {
    SCOPED_TRACE(c.what);
    usePool(4, 9);
    setMembers({c.energies, c.energies + 4}, {c.words, c.words + 4});
    gv->solution_proximity = c.proximity;
    result = default_record();
    result.energy = c.e;
    result.bits[0] = c.word;
    result.instance = 2;
    result.param = -4;
    pool->insert();
    for (int r = 0; r < 4; ++r) {
      const INST_t& m = pool->pool[pool->order[r]];
      if (c.by_rank[r] == -1) {
        EXPECT_EQ(m.energy, c.e) << "rank " << r;
        EXPECT_EQ(m.bits[0], c.word) << "rank " << r;
        EXPECT_EQ(m.instance, 2);
      } else {
        EXPECT_EQ(pool->order[r], c.by_rank[r]) << "rank " << r;
        EXPECT_EQ(m.energy, c.energies[c.by_rank[r]]) << "rank " << r;
      }
    }
  }
}

// The distance to the result adds up over all words of the bit vector.
TEST_F(PoolTest, VictimDistanceCountsEveryWord) {
  static_assert(WORDS >= 4, "the case spreads differences over three words");
  for (const bool near : {true, false}) {
    SCOPED_TRACE(near ? "two bits apart" : "three bits apart");
    usePool(4, 9);
    setMembers({1, 3, 5, 7}, {1, 2, 0xFF, 0});
    INST_t& worst = pool->pool[3];
    worst.bits[1] = 1;
    worst.bits[WORDS - 1] = near ? 0 : 1;
    worst.bits[2] = 1;
    gv->solution_proximity = 2;
    result = default_record();
    result.energy = 2;
    pool->insert();
    // A near worst member makes room; otherwise the member at the result's rank does.
    EXPECT_EQ(pool->order[1], near ? 3 : 1);
    EXPECT_EQ(pool->pool[pool->order[1]].energy, 2);
  }
}

struct ParamCase {
  int8_t instance;
  int8_t param;
  int64_t energy;  // 9 is worse than every member: dropped, so never tested
  bool dies;
};

constexpr ParamCase kParamCases[] = {
    {2, -10, 0, true}, {2, 1, 0, true},  {2, -9, 0, false}, {2, 0, 0, false},
    {3, -10, 0, false}, {3, 1, 0, false}, {2, -10, 9, false},
};

TEST_F(PoolTest, MutationResultsOutsideTheParamRangeEndTheProcess) {
  for (const ParamCase& c : kParamCases) {
    SCOPED_TRACE("instance " + std::to_string(c.instance) + " param " +
                 std::to_string(c.param) + " energy " + std::to_string(c.energy));
    usePool(4, 3);
    setMembers({1, 3, 5, 7}, {1, 2, 4, 8});
    result = default_record();
    result.energy = c.energy;
    result.instance = c.instance;
    result.param = c.param;
    if (c.dies) {
      const std::string message =
          "Error: Unexpected error in PARAM \\(" + std::to_string(c.param) + "\\)";
      EXPECT_EXIT(pool->insert(), ::testing::ExitedWithCode(1), message);
    } else {
      pool->insert();
    }
  }
}

TEST_F(PoolTest, RotateMovesTheLastRankToTheStart) {
  usePool(6, 1);
  pool->rotate(1, 4);
  const int32_t expected[] = {0, 4, 1, 2, 3, 5};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(pool->order[r], expected[r]);
  pool->rotate(2, 2);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(pool->order[r], expected[r]);
}

TEST_F(PoolTest, SelIdxWithTwoMembersFavoursRankZeroBelowTheCubeRoot) {
  constexpr uint64_t seed = 424242;
  SCOPED_TRACE("seed " + std::to_string(seed));
  usePool(2, seed);
  pool->order[0] = 1;  // rank 0 is member 1: selIdx answers with pool indices
  pool->order[1] = 0;
  const double edge = std::cbrt(0.5);
  int rank0 = 0;
  for (int i = 0; i < 4000; ++i) {
    const double u = static_cast<double>(xor_shift(pool->state) & 0xFFFF) / 65536.0;
    const int index = pool->selIdx();
    if (std::fabs(u - edge) < 1e-3) continue;
    ASSERT_EQ(index, u < edge ? 1 : 0) << "u " << u;
    rank0 += index == 1;
  }
  EXPECT_NEAR(rank0 / 4000.0, edge, 0.03);
}

TEST_F(PoolTest, SelAlgorithmFollowsMembersOrFallsBackToUniform) {
  usePool(10, 99);
  pool->randomInit();  // every algorithm -1
  int counts[5] = {};
  for (int i = 0; i < 5000; ++i) {
    const int a = pool->selAlgorithm();
    ASSERT_GE(a, 0);
    ASSERT_LT(a, 5);
    ++counts[a];
  }
  for (int c : counts) EXPECT_NEAR(c / 5000.0, 0.2, 0.03);

  for (int i = 0; i < 10; ++i) pool->pool[i].algorithm = 3;
  int threes = 0;
  for (int i = 0; i < 5000; ++i) threes += pool->selAlgorithm() == 3;
  EXPECT_NEAR(threes / 5000.0, 0.95 + 0.05 / 5, 0.02);

  gv->fix_algorithm = 4;
  const uint64_t before = pool->state;
  EXPECT_EQ(pool->selAlgorithm(), 4);
  EXPECT_EQ(pool->state, before) << "a fixed algorithm takes no draw";
}

// A handler that never runs: it only carries the hint flag.
struct QuietCallback : vexa::Callback {
  void callback(const std::string&) override {}
};

TEST_F(PoolTest, SelInstOffersHintAndAllBestOnlyWhenAllowed) {
  usePool(10, 2024);
  pool->randomInit();  // every member labelled "Random"
  gv->restart_schedule->nobest_deadline = INT64_MAX;
  int counts[10] = {};
  for (int i = 0; i < 20000; ++i) {
    const int g = pool->selInst();
    ASSERT_GE(g, 0);
    ASSERT_LT(g, 8) << "no hint enabled and the deadline has not passed";
    ++counts[g];
  }
  for (int g = 0; g < 8; ++g) EXPECT_NEAR(counts[g] / 20000.0, 1 / 8.0, 0.02) << g;

  QuietCallback handler;
  handler.impl->hint_enabled = true;
  gv->callback = &handler;
  gv->restart_schedule->nobest_deadline = 0;
  int hint = 0, allbest = 0;
  for (int i = 0; i < 40000; ++i) {
    const int g = pool->selInst();
    hint += g == 8;
    allbest += g == 9;
  }
  EXPECT_NEAR(hint / 40000.0, 1 / 200.0, 0.003);
  EXPECT_NEAR(allbest / 40000.0, 1 / 200.0, 0.003);
  gv->callback = nullptr;

  // A member's label passes on whatever the flag and the deadline say.
  gv->restart_schedule->nobest_deadline = INT64_MAX;
  for (int i = 0; i < 10; ++i) pool->pool[i].instance = 9;
  int nines = 0;
  for (int i = 0; i < 2000; ++i) nines += pool->selInst() == 9;
  EXPECT_GT(nines, 1800);

  gv->fix_instance = 8;
  const uint64_t before = pool->state;
  EXPECT_EQ(pool->selInst(), 8);
  EXPECT_EQ(pool->state, before);
}

TEST_F(PoolTest, GeneratorsFlipSetAndClearBitsAtTheirRates) {
  constexpr uint64_t seed = 31337;
  SCOPED_TRACE("seed " + std::to_string(seed));
  usePool(8, seed);
  const auto members = [&](uint64_t word) {
    for (int i = 0; i < 8; ++i) fill_bits(pool->pool[i], word);
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    double ones;
  };
  const Case cases[] = {
      {"Random", [&] { pool->random(0); }, 0.5},
      {"Mutation flips 1/16", [&] { members(0); pool->mutation(2); }, 1 / 16.0},
      {"IntervalZero clears half", [&] { members(~0ull); pool->intervalZero(7); }, 0.5},
      {"Zero, inst_zero 1", [&] { gv->inst_zero = 1; fill_bits(target, ~0ull); pool->zero(5); },
       0.5},
      {"Zero, inst_zero 2", [&] { gv->inst_zero = 2; fill_bits(target, ~0ull); pool->zero(5); },
       0.75},
      {"Zero, inst_zero 0", [&] { gv->inst_zero = 0; fill_bits(target, ~0ull); pool->zero(5); },
       0.0},
      {"One, inst_one 1", [&] { gv->inst_one = 1; fill_bits(target, 0); pool->one(6); }, 0.5},
      {"One, inst_one 2", [&] { gv->inst_one = 2; fill_bits(target, 0); pool->one(6); }, 0.25},
      {"One, inst_one -1", [&] { gv->inst_one = -1; fill_bits(target, 0); pool->one(6); }, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(onesAfter(300, c.run), c.ones, 0.01);
  }
}

TEST_F(PoolTest, CrossMixesTwoParentsAndXCrossTakesTheOtherPool) {
  usePool(8, 555);
  for (int i = 0; i < 8; ++i) fill_bits(pool->pool[i], ~0ull);
  SOLPOOL other(8);
  for (int i = 0; i < 8; ++i) fill_bits(other.pool[i], 0);
  EXPECT_NEAR(onesAfter(300, [&] { pool->cross(4, other); }), 0.5, 0.01);
  EXPECT_EQ(target.instance, 4);
  gv->cross_draws = 2;
  EXPECT_NEAR(onesAfter(300, [&] { pool->cross(4, other); }), 0.25, 0.01);
  // Within one pool of identical parents the crossover changes nothing.
  EXPECT_EQ(onesAfter(10, [&] { pool->cross(3); }), 1.0);
  EXPECT_EQ(target.instance, 3);
}

TEST_F(PoolTest, BestCopiesTheRankZeroMemberWhole) {
  usePool(4, 8);
  setMembers({5, 2, 9, 7}, {1, 2, 3, 4});
  pool->order[0] = 1;
  pool->order[1] = 0;
  pool->pool[1].tts = 12345;
  pool->best(1);
  EXPECT_EQ(target.energy, 2);
  EXPECT_EQ(target.bits[0], 2u);
  EXPECT_EQ(target.tts, 12345);
  EXPECT_EQ(target.instance, 1);
}

struct PriorityCase {
  int b;
  double from_r;  // probability that a bit comes from R when the parent is a member
};

// R is all ones, members all zeros: a bit is set when it came from R. One call in 20 takes R
// itself as the parent.
constexpr PriorityCase kPriorityCases[] = {
    {10, 1.0},     {25, 1.0},    {-10, 0.0},   {-30, 0.0},    {-1, 0.5},
    {-3, 0.125},   {-9, 1 / 512.0}, {0, 0.5},  {1, 0.75},     {9, 1 - 1 / 1024.0},
};

TEST_F(PoolTest, BestPriorityWeighsTheHintAndTheOverallBest) {
  makeIslands(0, 1);
  fill_bits(gv->allisland->hint, ~0ull);
  fill_bits(*gv->allisland->best, ~0ull);
  for (const PriorityCase& c : kPriorityCases) {
    SCOPED_TRACE("best_priority " + std::to_string(c.b));
    usePool(8, 1000 + c.b);
    for (int i = 0; i < 8; ++i) fill_bits(pool->pool[i], 0);
    gv->best_priority = c.b;
    const double expected = 0.05 + 0.95 * c.from_r;
    EXPECT_NEAR(onesAfter(3000, [&] { pool->hint(8); }), expected, 0.015);
    EXPECT_EQ(target.instance, 8);
    EXPECT_NEAR(onesAfter(3000, [&] { pool->allbest(9); }), expected, 0.015);
    EXPECT_EQ(target.instance, 9);
  }
}

// The xorshift step as a 64 x 64 bit matrix over GF(2): column j is the image of bit j.
using BitMatrix = std::array<uint64_t, 64>;

uint64_t times(const BitMatrix& m, uint64_t v) {
  uint64_t r = 0;
  for (int j = 0; j < 64; ++j) {
    if (v >> j & 1) r ^= m[j];
  }
  return r;
}

BitMatrix times(const BitMatrix& a, const BitMatrix& b) {
  BitMatrix r;
  for (int j = 0; j < 64; ++j) r[j] = times(a, b[j]);
  return r;
}

BitMatrix power(BitMatrix m, uint64_t e) {
  BitMatrix r;
  for (int j = 0; j < 64; ++j) r[j] = uint64_t{1} << j;
  for (; e != 0; e >>= 1) {
    if (e & 1) r = times(r, m);
    m = times(m, m);
  }
  return r;
}

// The generators stop ORing after 64 draws and ANDing after 65 because the step's order is
// 2^64 - 1: then every bit of the draws follows a maximal-length sequence of degree 64, which
// has no run of 64 zeros and no run of 65 ones.
TEST(XorShift, HasTheFullPeriod) {
  BitMatrix step;
  for (int j = 0; j < 64; ++j) step[j] = xor_shift(uint64_t{1} << j);
  const uint64_t period = ~uint64_t{0};
  BitMatrix identity;
  for (int j = 0; j < 64; ++j) identity[j] = uint64_t{1} << j;
  EXPECT_EQ(power(step, period), identity);
  // The prime factors of 2^64 - 1.
  for (const uint64_t p : {3ull, 5ull, 17ull, 257ull, 641ull, 65537ull, 6700417ull}) {
    EXPECT_NE(power(step, period / p), identity) << "period / " << p;
  }
}

constexpr int kDrawCounts[] = {1, 3, 64, 65, 66, 1000, INT_MAX};

// Zero ANDs each word with the OR of inst_zero draws, One ORs it with the AND of inst_one
// draws. Up to the count where that mask can no longer change (64 draws for Zero, 65 for One)
// the draws and the bits are those of the definition; beyond it the bits still are, and the
// generator takes no more draws than at that count, so a huge count returns at once.
TEST_F(PoolTest, ZeroAndOneKeepTheirBitsForAnyCount) {
  constexpr uint64_t seed = 0x5eed5eed5eedull;
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const bool is_zero : {true, false}) {
    const int saturation = is_zero ? 64 : 65;
    for (const int count : kDrawCounts) {
      SCOPED_TRACE(std::string(is_zero ? "Zero " : "One ") + std::to_string(count));
      usePool(8, seed);
      std::mt19937_64 words(count);
      for (int w = 0; w < WORDS; ++w) target.bits[w] = words();
      const INST_t before = target;
      (is_zero ? gv->inst_zero : gv->inst_one) = count;
      if (is_zero) {
        pool->zero(5);
      } else {
        pool->one(6);
      }
      // The definition's draws, as far as they can be taken here.
      const int draws = count < 100000 ? count : saturation;
      uint64_t x = seed;
      for (int w = 0; w < WORDS; ++w) {
        uint64_t mask = is_zero ? 0 : ~uint64_t{0};
        for (int d = 0; d < draws; ++d) {
          x = xor_shift(x);
          mask = is_zero ? mask | x : mask & x;
        }
        const uint64_t want = is_zero ? before.bits[w] & mask : before.bits[w] | mask;
        ASSERT_EQ(target.bits[w], want) << "word " << w;
      }
      if (count > saturation) {
        x = seed;
        for (int d = 0; d < saturation * WORDS; ++d) x = xor_shift(x);
      }
      EXPECT_EQ(pool->state, x);
      EXPECT_EQ(target.instance, is_zero ? 5 : 6);
    }
  }
}

}  // namespace
}  // namespace BAND_NS
