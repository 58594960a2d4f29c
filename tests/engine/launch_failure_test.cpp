// A launch that fails on one GPU ends the process through the CUDA result check, with the
// runtime's message and the code as exit status, instead of leaving the islands waiting for
// results that never come.
#include <unistd.h>

#include <cpudev_stats.h>

#include <cstdlib>

#include "engine/band/band_solve.h"
#include "engine_fixture.h"
#include "tests/e2e/e2e_models.h"

namespace BAND_NS {
namespace {

TEST(LaunchFailure, AGpuThatNoImageServesEndsTheProcessWithTheCudaError) {
  const vexa::Model model = e2e::random_model(100, 16, e2e::Signs::Mixed, 1000, 81, 0.1);
  vexa::Param param;
  param.set("time_limit", "60");
  EXPECT_EXIT(
      {
        alarm(30);  // a solve that hangs ends by the signal instead, which fails the test
        setenv("VEXA_CPUDEV_GPUS", "2", 1);
        setenv("VEXA_CPUDEV_NO_IMAGE", "1", 1);
        cpudev::reload_config();
        vexa::Sol sol(100);
        qubo_solver(*sol.impl, *model.impl, *param.impl, nullptr);
      },
      ::testing::ExitedWithCode(209),
      "^\\[CUDA Error\\] no kernel image is available for execution on the device \\(code: "
      "209\\) at qubo line [0-9]+\n$");
}

}  // namespace
}  // namespace BAND_NS
