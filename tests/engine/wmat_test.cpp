// The weight matrix (layout, conversion, energy) and the solution record's conversions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/islands/island.h"
#include "engine/records/wmat.h"
#include "engine/solve/global_vars.h"
#include "engine_fixture.h"

namespace BAND_NS {
namespace {

// perm must visit each index of the band exactly once. For N of 1024 the expected values step
// through four planes 256 apart: j 0 to 3 give 0, 256, 512, 768, j 4 gives 1 and j 5 gives 257,
// and the last index maps to itself. For N of 64 perm is the identity.
TEST(Perm, IsAPermutationWithTheBandsPlanes) {
  std::vector<bool> seen(N, false);
  for (int j = 0; j < N; ++j) {
    ASSERT_GE(perm(j), 0);
    ASSERT_LT(perm(j), N);
    ASSERT_FALSE(seen[perm(j)]) << j;
    seen[perm(j)] = true;
  }
  if constexpr (N == 1024) {
    constexpr int expected[] = {0, 256, 512, 768, 1, 257};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(perm(j), expected[j]) << j;
    EXPECT_EQ(perm(1023), 1023);
  }
  if constexpr (N == 64) {
    for (int j = 0; j < N; ++j) EXPECT_EQ(perm(j), j);
  }
}

// Entry (i, j) of the loaded record, in model coordinates.
int32_t at(const WMAT& w, int i, int j) { return w.w[static_cast<size_t>(N) * i + perm(j)]; }

// Inside the model's n every entry must equal the model's weight; outside it the diagonal holds
// 255 and every other entry 0. The diagonal vector d, indexed through perm, must agree with the
// matrix.
void expect_padded(const WMAT& w, const vexa::Model& model) {
  const int n = model.impl->n;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const int32_t want = i < n && j < n ? static_cast<int32_t>(model.get(i, j)) : (i == j ? 255 : 0);
      ASSERT_EQ(at(w, i, j), want) << i << "," << j;
    }
    ASSERT_EQ(w.d[perm(i)], at(w, i, i)) << i;
  }
  EXPECT_EQ(w.n, n);
}

TEST(Wmat, LoadsWeightsAndPadsBeyondN) {
  // The sizes cover an empty model, an odd size partway through the band and the full band.
  const int sizes[] = {0, N / 2 + 7, N};
  std::mt19937_64 rng(7);
  for (int n : sizes) {
    SCOPED_TRACE(n);
    vexa::Model model = engine_test::random_model(n, 16, -30000, 30000, rng);
    expect_padded(*load_wmat(model), model);
  }
}

// Each width's -1 and the 8-bit -128 must keep their sign when widened to int32, and the 32-bit
// extremes must survive unchanged. The single off-diagonal weight set at (0, 2) must read the same
// at (2, 0).
TEST(Wmat, KeepsExtremeWeightsOfEveryWidth) {
  constexpr struct {
    int bits;
    int64_t weight;
  } cases[] = {{8, -1}, {16, -1}, {32, -1}, {32, INT32_MIN}, {32, INT32_MAX}, {8, -128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.weight);
    vexa::Model model(3, c.bits);
    model.set(0, 2, c.weight);
    model.set(1, 1, c.weight);
    WmatPtr w = load_wmat(model);
    EXPECT_EQ(at(*w, 0, 2), c.weight);
    EXPECT_EQ(at(*w, 2, 0), c.weight);
    EXPECT_EQ(w->d[perm(1)], c.weight);
  }
}

// One variable beyond the band ends the process with exit code 1 and this exact message.
TEST(Wmat, RefusesAModelLargerThanTheBand) {
  vexa::Model model(N + 1, 8);
  EXPECT_EXIT(load_wmat(model), ::testing::ExitedWithCode(1),
              engine_test::error_text("QUBO probmem bit (" + std::to_string(N + 1) +
                                     ") exceeds Program supporting bit (" + std::to_string(N) +
                                     ")"));
}

// The seed is traced so that a failing vector can be reproduced; compEnergy must both return the
// energy and store it in the record.
TEST(Wmat, EnergyMatchesTheModelForRandomVectors) {
  const uint64_t seed = std::random_device{}();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  // Random words also set bits beyond n, such as the three spare bits at N - 3, and these must add
  // nothing.
  const int sizes[] = {1, 5, N - 3, N};
  for (int n : sizes) {
    SCOPED_TRACE(n);
    vexa::Model model = engine_test::random_model(n, 32, -1000000, 1000000, rng);
    WmatPtr w = load_wmat(model);
    for (int trial = 0; trial < 4; ++trial) {
      INST_t record{};
      for (uint64_t& word : record.bits) word = rng();
      const int64_t want = engine_test::brute_energy(model, record.bits, n);
      EXPECT_EQ(w->compEnergy(record), want);
      EXPECT_EQ(record.energy, want);
    }
  }
}

// Worked cases: 0b101 sets x0 and x2, giving -5 + 7 + 3 = 5; 0b111 adds x1's 100 for 105. ~0b111
// sets only bits beyond n, and its energy of 0 shows the padding's 255 diagonal never counts.
TEST(Wmat, EnergyOfSmallVectors) {
  vexa::Model model(3, 8);
  model.set(0, 0, -5);
  model.set(2, 2, 7);
  model.set(0, 2, 3);
  model.set(1, 1, 100);
  WmatPtr w = load_wmat(model);
  constexpr struct {
    uint64_t bits;
    int64_t energy;
  } cases[] = {{0, 0}, {0b001, -5}, {0b101, -5 + 7 + 3}, {0b111, 105}, {~0b111ull, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    INST_t record{};
    record.bits[0] = c.bits;
    EXPECT_EQ(w->compEnergy(record), c.energy);
  }
}

// Runs with a GLOBAL_VARS in gv over a 3-variable model, which the record's printing and loading
// use.
class InstRecord : public ::testing::Test {
 protected:
  InstRecord() : model(3, 8), out(3) {}
  void SetUp() override { gv = new GLOBAL_VARS(*out.impl, *model.impl, *param.impl, nullptr); }
  void TearDown() override {
    delete gv;
    gv = nullptr;
  }
  vexa::Model model;
  vexa::Param param;
  vexa::Sol out;
};

TEST_F(InstRecord, DefaultRecordPrintsZerosAndNoEnergy) {
  const INST_t record = default_record();
  EXPECT_EQ(record.energy, INT64_MAX);
  EXPECT_EQ(record.tts, -1000000000);
  EXPECT_EQ(record.instance, 10);
  EXPECT_EQ(record.algorithm, 5);
  char buffer[128] = {};
  FILE* stream = fmemopen(buffer, sizeof buffer, "w");
  record.print(stream);
  std::fclose(stream);
  // One digit per variable, then the energy: INT64_MAX, because the default record has none.
  EXPECT_STREQ(buffer, "000\n9223372036854775807\n");
}

TEST_F(InstRecord, LoadSetsOnlyTheSolutionsBits) {
  vexa::Sol solution(3);
  solution.set(0, true);
  solution.set(2, true);
  INST_t record{};
  record.bits[0] = 0b1010;  // bit 1 is cleared, bit 3 is beyond the solution
  record.load(solution);
  // Bits 0 and 2 come from the solution and bit 1 is cleared, while bit 3, beyond n, stays set:
  // 0b1010 becomes 0b1101.
  EXPECT_EQ(record.bits[0], 0b1101u);
}

}  // namespace
}  // namespace BAND_NS
