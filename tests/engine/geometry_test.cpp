// The island geometry and seeds of a solve, and the carve-out read from VEXA_CARVEOUT.
#include <cstdlib>
#include <string>

#include "engine/solve/dev_threads.h"
#include "engine/solve/main_program.h"
#include "solve_state_fixture.h"

namespace BAND_NS {
namespace {

// One geometry row: device count, the SM size of the GPU, and the two island parameters, where 0
// asks the engine to compute the value.
struct GeometryCase {
  int gpus;
  int sms;
  int threads_per_sm;
  int islands_per_gpu;    // parameter, 0 = computed
  int blocks_per_island;  // parameter, 0 = computed
  int want_islands_per_gpu;
  int want_blocks_per_island;
};

// With T = 256 and 2048 threads per SM there are 8 blocks per SM, so 80 SMs give 640 blocks per
// GPU.
static_assert(T == 256, "the cases are for the band of 1024");

// With 640 blocks per GPU, islands per GPU fall as GPUs are added, and blocks per island are 640
// divided by the island count, rounded up. For example, 640 / 3 ≈ 213.3 gives 214. Given
// parameters (2 and 10) are kept as they are. One SM of 1024 threads has 4 blocks, giving 4
// islands of 1.
constexpr GeometryCase kGeometryCases[] = {
    {1, 80, 2048, 0, 0, 5, 128}, {2, 80, 2048, 0, 0, 3, 214}, {3, 80, 2048, 0, 0, 2, 320},
    {4, 80, 2048, 0, 0, 2, 320}, {5, 80, 2048, 0, 0, 1, 640}, {6, 80, 2048, 0, 0, 1, 640},
    {9, 80, 2048, 0, 0, 1, 640}, {1, 80, 2048, 2, 10, 2, 10}, {1, 1, 1024, 0, 0, 4, 1},
    {2, 1, 1024, 0, 7, 3, 7},
};

TEST_F(SolveState, GeometryFollowsTheLastGpuAndTheParameters) {
  for (const GeometryCase& c : kGeometryCases) {
    SCOPED_TRACE(std::to_string(c.gpus) + " GPUs of " + std::to_string(c.sms) + " SMs, " +
                 std::to_string(c.islands_per_gpu) + "/" + std::to_string(c.blocks_per_island));
    gv->gpus = c.gpus;
    gv->prop.multiProcessorCount = c.sms;
    gv->prop.maxThreadsPerMultiProcessor = c.threads_per_sm;
    gv->islands_per_gpu = c.islands_per_gpu;
    gv->blocks_per_island = c.blocks_per_island;
    set_island_geometry();
    EXPECT_EQ(gv->blocks_per_sm, c.threads_per_sm / T);
    EXPECT_EQ(gv->blocks_per_gpu, c.sms * (c.threads_per_sm / T));
    EXPECT_EQ(gv->islands_per_gpu, c.want_islands_per_gpu);
    EXPECT_EQ(gv->islands, c.gpus * c.want_islands_per_gpu);
    EXPECT_EQ(gv->blocks_per_island, c.want_blocks_per_island);
    // Each island's ring holds four slots per block.
    EXPECT_EQ(gv->ring_slots, 4 * c.want_blocks_per_island);
    EXPECT_EQ(gv->restart_islands, gv->islands);
  }
}

TEST_F(SolveState, SeedsOnePerDeviceThreadOddWithTheTopBit) {
  gv->gpus = 2;
  gv->islands_per_gpu = 3;
  gv->blocks_per_island = 2;
  make_seeds();
  // One seed per thread of every block, island and GPU: 2 × 3 × 2 × 256 = 3072.
  ASSERT_EQ(gv->seeds.size(), 2u * 3 * 2 * T);
  for (uint64_t s : gv->seeds) {
    ASSERT_EQ(s & 1, 1u);
    ASSERT_GE(s, uint64_t{1} << 63);
  }
  EXPECT_NE(gv->seeds[0], gv->seeds[1]);
}

struct CarveoutCase {
  const char* text;  // null: unset
  int value;
};

// Unset gives −1. A leading integer is taken ("12x" gives 12), and text with no number gives 0.
constexpr CarveoutCase kCarveoutCases[] = {
    {nullptr, -1}, {"-5", -5}, {"0", 0}, {"abc", 0}, {"50", 50}, {"12x", 12},
};

// Each case in a fresh child process: the value is read once per band and process.
TEST(Carveout, ReadOnceFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const CarveoutCase& c : kCarveoutCases) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    // The child reads the value, changes the variable to 77, and reads again. Exit code value +
    // 100 is reached only if the second read repeats the first, so −5 and −1 still give positive
    // codes. Exit code 1 marks a changed read.
    EXPECT_EXIT(
        {
          if (c.text == nullptr) {
            unsetenv("VEXA_CARVEOUT");
          } else {
            setenv("VEXA_CARVEOUT", c.text, 1);
          }
          const int first = carveout_from_environment();
          setenv("VEXA_CARVEOUT", "77", 1);
          std::exit(carveout_from_environment() == first ? first + 100 : 1);
        },
        ::testing::ExitedWithCode(c.value + 100), "");
  }
}

}  // namespace
}  // namespace BAND_NS
