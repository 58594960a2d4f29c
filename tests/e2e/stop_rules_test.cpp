// The stop rules through the public API: time limit, target energy, hand-out limit, and a
// kill from the callback.
#include <gtest/gtest.h>

#include <chrono>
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
  const auto start = Clock::now();
  const vexa::Sol sol = solver(model, param);
  const double took = seconds_since(start);
  EXPECT_GE(took, 2.0);
  EXPECT_LT(took, 3.5);
  EXPECT_GE(std::stod(sol.get("runtime")), 2.0);
  EXPECT_EQ(e2e::energy_of(model, sol, 200), e2e::energy_attr(sol));
}

TEST(StopRules, TargetEnergyEndsTheSolveOnceReached) {
  vexa::Solver solver(false);
  const vexa::Model model = e2e::random_model(20, 8, e2e::Signs::Mixed, 127, 32);
  const int64_t minimum = e2e::brute_force_minimum(model, 20);
  vexa::Param param;
  param.set("target_energy", std::to_string(minimum));
  param.set("time_limit", "60");
  const auto start = Clock::now();
  const vexa::Sol sol = solver(model, param);
  EXPECT_LT(seconds_since(start), 30.0);
  EXPECT_EQ(e2e::energy_attr(sol), minimum);
}

TEST(StopRules, TrialLimitEndsTheSolve) {
  vexa::Solver solver(false);
  const vexa::Model model = e2e::random_model(500, 16, e2e::Signs::Mixed, 1000, 33, 0.05);
  for (const char* limit : {"1", "7", "100"}) {
    SCOPED_TRACE(std::string("trial_limit ") + limit);
    vexa::Param param;
    param.set("trial_limit", limit);
    const vexa::Sol sol = solver(model, param);
    EXPECT_EQ(e2e::energy_of(model, sol, 500), e2e::energy_attr(sol));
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
  const vexa::Sol sol = solver(model, param);
  EXPECT_GE(handler.news, 1);
  EXPECT_EQ(e2e::energy_of(model, sol, 300), e2e::energy_attr(sol));
}

}  // namespace
