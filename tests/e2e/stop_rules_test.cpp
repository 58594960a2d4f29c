// The stop rules through the public API: time limit (whatever the effort settings and the
// model's size), target energy, hand-out limit, and a kill from the callback. On the slow
// device the solves take few blocks and the time bounds are wider (e2e_models.h).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "e2e_models.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

TEST(StopRules, TimeLimitEndsTheSolveWithinASmallMargin) {
  vexa::Solver solver(false);
  const vexa::Model model = e2e::random_model(200, 16, e2e::Signs::Mixed, 1000, 31, 0.2);
  vexa::Param param;
  param.set("time_limit", "2");
  e2e::few_blocks(param);
  const auto start = Clock::now();
  const vexa::Sol sol = solver(model, param);
  const double took = seconds_since(start);
  EXPECT_GE(took, 2.0);
  EXPECT_LT(took, e2e::seconds_bound(3.5, 6.0));
  EXPECT_GE(std::stod(sol.get("runtime")), 2.0);
  EXPECT_EQ(e2e::energy_of(model, sol, 200), e2e::energy_attr(sol));
}

// Effort and generator settings that make one hand-out, or one generator call, take minutes
// without a deadline in the kernel and bounds on the host's loops.
struct EffortCase {
  const char* key;
  const char* value;
  const char* fix_instance;  // the generator to use throughout, or null
};

constexpr EffortCase kEffortCases[] = {
    {"batch_factor", "1e20", nullptr},
    {"batch_factor", "inf", nullptr},
    {"batch_factor", "1000", nullptr},
    {"search_cycles", "2147483647 2147483647", nullptr},
    {"inst_zero", "2147483647", "Zero"},
    {"inst_one", "2147483647", "One"},
};

// The engine's own runtime (the "runtime" attribute) of a one-second solve stays within a bound
// that a loaded machine keeps; the fault it catches is a solve that runs on for a minute.
constexpr double kOneSecondBound = e2e::seconds_bound(3.0, 6.0);

TEST(StopRules, TheTimeLimitHoldsWhateverTheEffort) {
  vexa::Solver solver(false);
  const vexa::Model model = e2e::random_model(1000, 16, e2e::Signs::Mixed, 1000, 35, 0.05);
  for (const EffortCase& c : kEffortCases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    vexa::Param param;
    param.set("time_limit", "1");
    param.set(c.key, c.value);
    if (c.fix_instance != nullptr) param.set("fix_instance", c.fix_instance);
    e2e::few_blocks(param);
    const vexa::Sol sol = solver(model, param);
    EXPECT_GE(std::stod(sol.get("runtime")), 1.0);
    EXPECT_LT(std::stod(sol.get("runtime")), kOneSecondBound);
    EXPECT_EQ(e2e::energy_of(model, sol, 1000), e2e::energy_attr(sol));
  }
}

// n variables, each coupled to about `degree` random others: a large sparse model that takes
// far less time to build than a dense draw over every pair.
vexa::Model sparse_model(int n, int degree, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> other(0, n - 1);
  std::uniform_int_distribution<int64_t> weight(-1000, 1000);
  vexa::Model model(n, 16);
  for (int i = 0; i < n; ++i) {
    model.set(i, i, weight(rng));
    for (int d = 0; d < degree; ++d) model.set(i, other(rng), weight(rng));
  }
  return model;
}

TEST(StopRules, TheTimeLimitHoldsInTheLargestBand) {
  vexa::Solver solver(false);
  constexpr int n = 16384;
  if (std::stoi(solver.get("max_size")) < n) GTEST_SKIP() << "a build without the largest band";
  if (e2e::SLOW_DEVICE)
    GTEST_SKIP() << "the slow device takes a minute to prepare and survey this model; the "
                    "kernel tests check the largest band's GPU branch";
  const vexa::Model model = sparse_model(n, 3, 36);
  vexa::Param param;
  param.set("time_limit", "1");
  const vexa::Sol sol = solver(model, param);
  EXPECT_GE(std::stod(sol.get("runtime")), 1.0);
  EXPECT_LT(std::stod(sol.get("runtime")), kOneSecondBound);
}

TEST(StopRules, TargetEnergyEndsTheSolveOnceReached) {
  vexa::Solver solver(false);
  const vexa::Model model = e2e::random_model(20, 8, e2e::Signs::Mixed, 127, 32);
  const int64_t minimum = e2e::brute_force_minimum(model, 20);
  vexa::Param param;
  param.set("target_energy", std::to_string(minimum));
  param.set("time_limit", "60");
  e2e::few_blocks(param);
  const auto start = Clock::now();
  const vexa::Sol sol = solver(model, param);
  EXPECT_LT(seconds_since(start), 30.0);
  EXPECT_EQ(e2e::energy_attr(sol), minimum);
}

// On the default grid on either device: a solve costs its few hand-outs (at most 20 on the
// slow device), blocks without one take only their stop records.
TEST(StopRules, TrialLimitEndsTheSolve) {
  vexa::Solver solver(false);
  const int n = e2e::model_size(500, 200);
  const vexa::Model model = e2e::random_model(n, 16, e2e::Signs::Mixed, 1000, 33, 0.05);
  const std::string limits[] = {"1", "7", e2e::hand_outs(100, 20)};
  for (const std::string& limit : limits) {
    SCOPED_TRACE("trial_limit " + limit);
    vexa::Param param;
    param.set("trial_limit", limit);
    const vexa::Sol sol = solver(model, param);
    EXPECT_EQ(e2e::energy_of(model, sol, n), e2e::energy_attr(sol));
  }
}

struct KillAtFirstNew : vexa::Callback {
  int news = 0;
  void callback(const std::string& event) override {
    if (event == "init") set("new");
    if (event == "new" && ++news == 1) set("kill");
  }
};

TEST(StopRules, KillFromTheCallbackEndsTheSolve) {
  vexa::Solver solver(false);
  const vexa::Model model = e2e::random_model(300, 16, e2e::Signs::Mixed, 1000, 34, 0.1);
  KillAtFirstNew handler;
  vexa::Param param;
  param.set(handler);
  e2e::few_blocks(param);
  const vexa::Sol sol = solver(model, param);
  EXPECT_GE(handler.news, 1);
  EXPECT_EQ(e2e::energy_of(model, sol, 300), e2e::energy_attr(sol));
}

}  // namespace
