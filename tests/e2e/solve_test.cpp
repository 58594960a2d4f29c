// Solves through the public API on the CPU device: small models reach their brute-force
// minimum, each move rule alone reaches a known minimum, and the reported energy is always the
// energy of the returned bits.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "e2e_models.h"

namespace {

using e2e::Signs;

struct SmallCase {
  int n;
  int bits;
  Signs signs;
  int64_t magnitude;
  uint64_t seed;
};

constexpr SmallCase kSmallCases[] = {
    {1, 8, Signs::Negative, 100, 1},     {2, 8, Signs::Mixed, 100, 2},
    {7, 16, Signs::Mixed, 1000, 3},      {12, 8, Signs::Mixed, 127, 4},
    {16, 32, Signs::Mixed, 100000, 5},   {20, 16, Signs::Mixed, 30000, 6},
    {20, 8, Signs::Negative, 127, 7},    {18, 8, Signs::Positive, 127, 8},
};

// Each solve ends once it reaches the minimum (its target energy), or after 3000 hand-outs (100
// on the slow device).
TEST(Solve, SmallModelsReachTheBruteForceMinimum) {
  vexa::Solver solver(false);
  for (const SmallCase& c : kSmallCases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " bits " + std::to_string(c.bits) + " " +
                 e2e::name(c.signs) + " seed " + std::to_string(c.seed));
    const vexa::Model model = e2e::random_model(c.n, c.bits, c.signs, c.magnitude, c.seed);
    const int64_t minimum = e2e::brute_force_minimum(model, c.n);
    vexa::Param param;
    param.set("trial_limit", e2e::hand_outs(3000, 100));
    param.set("target_energy", std::to_string(minimum));
    e2e::few_blocks(param);
    const vexa::Sol sol = solver(model, param);
    EXPECT_EQ(e2e::energy_attr(sol), minimum);
    EXPECT_EQ(e2e::energy_of(model, sol, c.n), minimum);
    EXPECT_EQ(sol.get("size"), std::to_string(c.n));
  }
}

struct KnownMinimum {
  std::string what;
  vexa::Model model;
  int n;
  int64_t minimum;
};

KnownMinimum brute_forced(int n, uint64_t seed) {
  vexa::Model model = e2e::random_model(n, 16, Signs::Mixed, 1000, seed);
  const int64_t minimum = e2e::brute_force_minimum(model, n);
  return {std::to_string(n) + " variables, seed " + std::to_string(seed), std::move(model), n,
          minimum};
}

// Dense parts (every pair of a part coupled), so that the band of 1024 takes its dense rows.
KnownMinimum dense_parts(int parts, int part_n, uint64_t seed) {
  int64_t minimum = 0;
  vexa::Model model = e2e::independent_parts(parts, part_n, seed, 1.0, &minimum);
  const std::string what = std::to_string(parts) + " dense parts of " + std::to_string(part_n) +
                           " variables, seeds from " + std::to_string(seed);
  return {what, std::move(model), parts * part_n, minimum};
}

constexpr const char* kMoveRules[] = {"MaxMin", "PositiveMin", "CyclicMin", "RandomMin",
                                      "TwoNeighbor"};

// Every search of the solve under one move rule (fix_algorithm), in the band of 64 (one
// position per GPU thread) and in the band of 1024 (four per GPU thread): each rule reaches the
// minimum, within 2000 hand-outs (200 on the slow device).
TEST(Solve, EachMoveRuleAloneReachesTheMinimum) {
  vexa::Solver solver(false);
  const KnownMinimum models[] = {brute_forced(20, 21), dense_parts(6, 20, 22)};
  for (const char* rule : kMoveRules) {
    for (const KnownMinimum& m : models) {
      SCOPED_TRACE(std::string(rule) + ", " + m.what);
      vexa::Param param;
      param.set("fix_algorithm", rule);
      param.set("trial_limit", e2e::hand_outs(2000, 200));
      param.set("target_energy", std::to_string(m.minimum));
      e2e::few_blocks(param);
      const vexa::Sol sol = solver(m.model, param);
      EXPECT_EQ(e2e::energy_attr(sol), m.minimum);
      EXPECT_EQ(e2e::energy_of(m.model, sol, m.n), m.minimum);
    }
  }
}

struct LargeCase {
  int n;
  int bits;
  Signs signs;
  int64_t magnitude;
  double density;
  uint64_t seed;
};

constexpr LargeCase kLargeCases[] = {
    {63, 8, Signs::Mixed, 127, 0.5, 11},         {64, 16, Signs::Negative, 1000, 0.3, 12},
    {100, 8, Signs::Positive, 127, 0.5, 13},     {300, 32, Signs::Mixed, 100000, 0.1, 14},
    {700, 16, Signs::Mixed, 30000, 0.02, 15},    {1024, 8, Signs::Negative, 100, 0.01, 16},
};

// 300 hand-outs each; on the slow device 20, and the models of at most 300 variables.
TEST(Solve, ReportedEnergyIsTheEnergyOfTheReturnedBits) {
  vexa::Solver solver(false);
  const int max_size = std::stoi(solver.get("max_size"));
  for (const LargeCase& c : kLargeCases) {
    if (c.n > max_size) continue;  // a build with fewer bands
    if (e2e::SLOW_DEVICE && c.n > 300) continue;
    SCOPED_TRACE("n " + std::to_string(c.n) + " bits " + std::to_string(c.bits) + " " +
                 e2e::name(c.signs) + " seed " + std::to_string(c.seed));
    const vexa::Model model =
        e2e::random_model(c.n, c.bits, c.signs, c.magnitude, c.seed, c.density);
    vexa::Param param;
    param.set("trial_limit", e2e::hand_outs(300, 20));
    e2e::few_blocks(param);
    const vexa::Sol sol = solver(model, param);
    const int64_t energy = e2e::energy_attr(sol);
    EXPECT_EQ(e2e::energy_of(model, sol, c.n), energy);
    if (c.signs == Signs::Positive) {
      EXPECT_EQ(energy, 0);
    } else if (c.signs == Signs::Negative) {
      EXPECT_LT(energy, 0);
    }
    EXPECT_NE(sol.get("kernel_time"), "");
  }
}

}  // namespace
