// Engine messages and random helpers.
#include <gtest/gtest.h>

#include <string>

#include "engine/band/messages.h"
#include "engine/solve/global_vars.h"
#include "engine_fixture.h"

namespace BAND_NS {
namespace {

// Each case is one xor_shift step; the third case starts from the first case's result, so it also
// checks a second chained step, and zero maps to zero.
TEST(XorShift, MatchesKnownSteps) {
  constexpr struct {
    uint64_t in, out;
  } cases[] = {{1, 1082269761}, {0, 0}, {0x40822041, 0x100041060c011441}};
  // Evaluated at compile time, so xor_shift must stay usable in constant expressions.
  static_assert(xor_shift(1) == 0x40822041);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(xor_shift(c.in), c.out);
  }
}

TEST(ErrorExit, WritesTheLineAndExitsWithOne) {
  EXPECT_EXIT(error_exit("No GPU found."), ::testing::ExitedWithCode(1),
              engine_test::error_text("No GPU found."));
}

TEST(CudaCheck, ReportsTheFailingCallAndExitsWithItsCode) {
  // No CPU device has ordinal 99; the call and the line reading share one line.
  auto failing_call = [] { CUDA_CHECK(cudaSetDevice(99)); }; const int line = __LINE__;
  // Built from the runtime's own error string and code, so the test fixes the layout of the line
  // rather than its wording.
  const std::string expected = std::string("[CUDA Error] ") +
                               cudaGetErrorString(cudaErrorInvalidDevice) + " (code: " +
                               std::to_string(static_cast<int>(cudaErrorInvalidDevice)) +
                               ") at qubo line " + std::to_string(line) + "\n";
  EXPECT_EXIT(failing_call(),
              ::testing::ExitedWithCode(static_cast<int>(cudaErrorInvalidDevice)),
              engine_test::exact(expected));
}

TEST(WriteStderr, FollowsTheVerboseLevel) {
  vexa::Model model(3, 8);
  vexa::Param param;
  vexa::Sol out(3);
  GLOBAL_VARS vars(*out.impl, *model.impl, *param.impl, nullptr);
  // The verbose level is read through the global gv, which must point at live vars; it is reset at
  // the end because vars goes out of scope.
  gv = &vars;
  constexpr struct {
    int16_t verbose;
    const char* written;
  } cases[] = {{0, ""}, {1, "one 1\n"}, {2, "one 1\ntwo 2\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verbose);
    vars.verbose = c.verbose;
    ::testing::internal::CaptureStderr();
    // The cases show write_stderr1 writing from level 1 up and write_stderr2 only from level 2 up.
    write_stderr1("one %d\n", 1);
    write_stderr2("two %d\n", 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
  }
  gv = nullptr;
}

}  // namespace
}  // namespace BAND_NS
