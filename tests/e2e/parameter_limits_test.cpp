// Extreme parameter values through the public API: a launch or pools beyond what a solve
// accepts, or a negative hand-out budget, end the process with the parameter's message, and
// extreme restart factors and alarm times solve without undefined behaviour.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e_models.h"

// Findings of the UndefinedBehaviorSanitizer end this program in the sanitizer build, so an
// overflow in the engine fails the tests instead of printing a line.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

using Settings = std::vector<std::pair<const char*, const char*>>;

vexa::Sol solve(const Settings& settings, vexa::Callback* handler = nullptr) {
  vexa::Solver solver(false);
  const vexa::Model model = e2e::random_model(40, 16, e2e::Signs::Mixed, 1000, 71, 0.3);
  vexa::Param param;
  for (const auto& [key, value] : settings) param.set(key, value);
  if (handler != nullptr) param.set(*handler);
  return solver(model, param);
}

struct RefusedCase {
  Settings settings;
  const char* message;
};

// Four islands on the one GPU of the CPU device, so that the limits do not depend on it.
const RefusedCase kRefusedCases[] = {
    {{{"pool_size", "2147483647"}}, "pool_size must range from 2 to 65536."},
    {{{"blocks_per_island", "2147483647"}}, "blocks_per_island must range from 0 to 8192."},
    {{{"blocks_per_island", "536870912"}}, "blocks_per_island must range from 0 to 8192."},
    {{{"blocks_per_island", "100000"}}, "blocks_per_island must range from 0 to 8192."},
    {{{"blocks_per_island", "8193"}}, "blocks_per_island must range from 0 to 8192."},
    {{{"trial_limit", "-1"}}, "trial_limit must be at least 0."},
    {{{"trial_limit", "-9223372036854775808"}}, "trial_limit must be at least 0."},
};

TEST(ParameterLimits, ValuesBeyondTheLimitsEndWithTheirMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(std::string(c.settings[0].first) + " = " + c.settings[0].second);
    Settings settings = c.settings;
    settings.push_back({"islands_per_gpu", "4"});
    settings.push_back({"time_limit", "1"});
    EXPECT_EXIT(solve(settings), ::testing::ExitedWithCode(1),
                "^Error: " + std::string(c.message) + "\n$");
  }
}

// Each solve runs past its time limit, where the restart period becomes the (negative) time
// left, so the no-best deadline scales a negative period by the factor.
const Settings kExtremeRestarts[] = {
    {{"restart_nobest", "1 1e20"}},   {{"restart_nobest", "1 -1e20"}},
    {{"restart_nobest", "1 nan"}},    {{"restart_duration", "1e300 1e300"}},
    {{"restart_b", "-2"}},            {{"restart_b", "0"}},
    {{"restart_t0", "1e-30"}},        {{"restart_duration", "0.01 -1e30"}},
};

TEST(ParameterLimits, ExtremeRestartFactorsSolve) {
  const vexa::Model reference = e2e::random_model(40, 16, e2e::Signs::Mixed, 1000, 71, 0.3);
  for (const Settings& settings : kExtremeRestarts) {
    SCOPED_TRACE(std::string(settings[0].first) + " = " + settings[0].second);
    Settings with_limit = settings;
    with_limit.push_back({"time_limit", "1"});
    const vexa::Sol sol = solve(with_limit);
    EXPECT_EQ(e2e::energy_of(reference, sol, 40), e2e::energy_attr(sol));
  }
}

// Arms the alarm at "init" with the given seconds, and again at every alarm.
struct Alarm : vexa::Callback {
  explicit Alarm(const char* seconds) : seconds(seconds) {}
  void callback(const std::string&) override { set("alarm", seconds); }
  const char* seconds;
};

TEST(ParameterLimits, ExtremeAlarmTimesSolve) {
  for (const char* seconds : {"1e300", "-1e300", "inf", "nan"}) {
    SCOPED_TRACE(seconds);
    Alarm handler(seconds);
    const vexa::Sol sol = solve({{"time_limit", "1"}}, &handler);
    EXPECT_LT(e2e::energy_attr(sol), 0);
  }
}

}  // namespace
