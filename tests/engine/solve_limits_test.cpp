// The largest launch and pools a solve accepts: their laws, and the geometry step that ends a
// solve asking for more with the parameter's message, before the search allocates anything.
#include <climits>
#include <string>

#include "engine/solve/main_program.h"
#include "engine/solve/solve_limits.h"
#include "engine_fixture.h"
#include "solve_state_fixture.h"

namespace BAND_NS {
namespace {

static_assert(sizeof(INST_t) == 192, "the figures are for the band of 1024");

constexpr int64_t GiB = int64_t{1} << 30;

TEST(SolveLimits, BlocksOfALaunchFitTheResultRecordsBlockIndex) {
  constexpr struct {
    int islands_per_gpu;
    int blocks;
  } cases[] = {{0, 32768}, {1, 32768}, {5, 6553}, {255, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.islands_per_gpu);
    EXPECT_EQ(blocks_per_island_limit(c.islands_per_gpu), c.blocks);
  }
}

TEST(SolveLimits, PoolsShareABudgetOfAtMostHalfTheMachine) {
  EXPECT_EQ(pool_budget_bytes(64 * GiB), 4 * GiB);
  EXPECT_EQ(pool_budget_bytes(6 * GiB), 3 * GiB);
  EXPECT_EQ(pool_budget_bytes(0), 4 * GiB);  // unknown
  // A member is a 192-byte record and a 4-byte rank entry; the total island has a pool too.
  constexpr struct {
    int islands;
    int64_t budget;
    int members;
  } cases[] = {{5, 4 * GiB, 65536}, {400, 4 * GiB, 54646}, {2040, 4 * GiB, 10736},
               {2040, GiB / 2, 1342}, {0, 4 * 196, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.islands) + " islands");
    EXPECT_EQ(pool_size_limit(c.islands, c.budget), c.members);
  }
}

struct LimitCase {
  int gpus;
  int islands_per_gpu;    // 0 = computed: 5 here
  int blocks_per_island;  // 0 = computed
  int pool_size;
  const char* message;    // null: accepted
};

const LimitCase kLimitCases[] = {
    {1, 0, 6553, 100, nullptr},
    {1, 0, 6554, 100, "blocks_per_island must range from 0 to 6553."},
    {1, 0, 100000, 100, "blocks_per_island must range from 0 to 6553."},
    {1, 0, 536870912, 100, "blocks_per_island must range from 0 to 6553."},
    {1, 0, INT_MAX, 100, "blocks_per_island must range from 0 to 6553."},
    {2, 255, 128, 100, nullptr},
    {2, 255, 129, 100, "blocks_per_island must range from 0 to 128."},
    {1, 0, 0, 65536, nullptr},
    {1, 0, 0, 65537, "pool_size must range from 2 to 65536."},
    {1, 0, 0, INT_MAX, "pool_size must range from 2 to 65536."},
    {1, 0, INT_MAX, INT_MAX, "blocks_per_island must range from 0 to 6553."},
};

TEST_F(SolveState, GeometryRefusesLaunchesAndPoolsBeyondTheLimits) {
  for (const LimitCase& c : kLimitCases) {
    SCOPED_TRACE(std::to_string(c.gpus) + " GPUs, " + std::to_string(c.islands_per_gpu) + " x " +
                 std::to_string(c.blocks_per_island) + ", pool " + std::to_string(c.pool_size));
    gv->gpus = c.gpus;
    gv->prop.multiProcessorCount = 8;
    gv->prop.maxThreadsPerMultiProcessor = 1024;
    gv->islands_per_gpu = c.islands_per_gpu;
    gv->blocks_per_island = c.blocks_per_island;
    gv->pool_size = c.pool_size;
    if (c.message != nullptr) {
      EXPECT_EXIT(set_island_geometry(), ::testing::ExitedWithCode(1),
                  engine_test::error_text(c.message));
    } else {
      set_island_geometry();
      EXPECT_EQ(gv->ring_slots, 4 * gv->blocks_per_island);
    }
  }
}

// With many islands the machine's memory bounds the pools below the member limit.
TEST_F(SolveState, ManyIslandsShareThePoolBudget) {
  gv->gpus = 8;
  gv->prop.multiProcessorCount = 8;
  gv->prop.maxThreadsPerMultiProcessor = 1024;
  gv->islands_per_gpu = 255;
  const int members = pool_size_limit(8 * 255, pool_budget_bytes(machine_memory_bytes()));
  ASSERT_LT(members, 65536);
  gv->pool_size = members;
  set_island_geometry();
  gv->pool_size = members + 1;
  EXPECT_EXIT(set_island_geometry(), ::testing::ExitedWithCode(1),
              engine_test::error_text("pool_size must range from 2 to " +
                                      std::to_string(members) + "."));
}

}  // namespace
}  // namespace BAND_NS
