// VEXA_CARVEOUT, read once per band and process at its first launch: a value the runtime
// refuses is only a preference not taken, so the solve still ends with its result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e_models.h"

namespace {

TEST(CarveOutDeathTest, AnyValueEndsWithTheResult) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // each case in a fresh process
  for (const char* percent : {"150", "50"}) {
    SCOPED_TRACE(std::string("VEXA_CARVEOUT=") + percent);
    EXPECT_EXIT(
        {
          setenv("VEXA_CARVEOUT", percent, 1);
          const vexa::Model model = e2e::random_model(16, 16, e2e::Signs::Mixed, 1000, 9);
          vexa::Param param;
          param.set("trial_limit", "1000");
          const vexa::Sol sol = vexa::Solver(false)(model, param);
          const bool right = e2e::energy_attr(sol) == e2e::brute_force_minimum(model, 16) &&
                             e2e::energy_of(model, sol, 16) == e2e::energy_attr(sol);
          std::exit(right ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "^$");
  }
}

}  // namespace
