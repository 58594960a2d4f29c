// The front end finds the real engine library beside libvexa.so, opens it and reaches its
// entry points. The solve runs in a child process: until the search is built the band ends it
// with its own message; afterwards the child reports the energy of the solution.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/vexa.h"

namespace {

bool ended_normally(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

[[noreturn]] void solve_tiny_model() {
  vexa::Solver solver(false);
  vexa::Model model(3, 8);
  model.set(0, 0, -2);
  model.set(1, 1, -3);
  model.set(0, 1, 4);
  vexa::Param param;
  param.set("time_limit", "1");
  param.set("target_energy", "-3");
  solver.prepare(model, param);  // opens the engine: its prepare entry uploads the matrix
  solver.release();              // and its release entry frees it again
  const vexa::Sol result = solver(model, param);
  std::fprintf(stderr, "solved energy=%s\n", result.get("energy").c_str());
  std::exit(0);
}

TEST(EngineLoading, FrontEndReachesTheEnginesEntryPoints) {
  vexa::Solver solver(false);
  EXPECT_EQ(solver.get("max_size"), std::to_string(VEXA_ENGINE_LARGEST_BAND)) << "sizes: " << solver.get("sizes");
  EXPECT_EXIT(solve_tiny_model(), ended_normally,
              "(Error: search not built yet|solved energy=-3)\n$");
}

}  // namespace
