// The final statistics table: the totals, the island rows and the total row with their
// colours and shares, and the GPU lines of the higher verbosity.
#include <cstdint>
#include <string>
#include <vector>

#include "accounting_fixture.h"

namespace BAND_NS {
namespace {

class FinalTable : public ResultsState {
 protected:
  void SetUp() override {
    ResultsState::SetUp();
    gv->verbose = 1;
  }

  // Sets island k's best record, received count and total work; the default instance 2 and
  // algorithm 1 are what each row prints as its letters "MP": index 2 of the generator group (R B
  // M ...) and index 1 of the algorithm group (M P ...).
  void setIsland(int k, int64_t energy, int32_t received, int64_t work, int instance = 2,
                 int algorithm = 1) {
    ISLAND& is = island(k);
    is.run_best = result_record(energy, instance, algorithm);
    is.ring.received = received;
    is.total_work = work;
  }

  // Runs print over all islands and returns what it wrote to stderr, one string per line.
  std::vector<std::string> table() {
    return stderr_lines([&] { gv->allisland->print(); });
  }
};

// Shares of generators (counts 3 Mutation, 1 Cross of 4) and algorithms (4 PositiveMin).
const char* const kIslandShares =
    R"( \| R 0\.0% B 0\.0%\e\[31m M75\.0%\e\[39m C25\.0% X 0\.0% Z 0\.0% O 0\.0% I 0\.0%)"
    R"( H 0\.0% A 0\.0% \| M 0\.0%\e\[31m P100\.0%\e\[39m C 0\.0% R 0\.0% T 0\.0%)";

// Islands 0 and 1 share the best energy -10, so both rows get the blue background; only island 1,
// named as the finder, also gets red. The total row [A] sums 4+4+4 = 12 received and 400+500+600 =
// 1500 work, and is coloured as the holder's row.
TEST_F(FinalTable, RowsColourTheHolderRedAndEveryEqualBestBlue) {
  makeSolve(3);
  setIsland(0, -10, 4, 400);
  setIsland(1, -10, 4, 500);
  setIsland(2, -3, 4, 600);
  for (int k = 0; k < 3; ++k) {
    // Three Mutation and one Cross of four give 75.0% and 25.0%; the larger share of each group is
    // printed red.
    island(k).instance_counts[2] = 3;
    island(k).instance_counts[3] = 1;
    island(k).algorithm_counts[1] = 4;
  }
  best() = island(1).run_best;
  best().island = 1;
  const auto lines = table();
  // Three island rows and the total row; verbose 1 prints no GPU lines.
  ASSERT_EQ(lines.size(), 4u);
  const std::string row_end = std::string(R"(\e\[49m\e\[39m)") + kIslandShares;
  EXPECT_TRUE(matches(lines[0], R"(\e\[44m\[0\] MP -10 1\.500s)" + row_end + R"( \| 4 400)"))
      << lines[0];
  EXPECT_TRUE(
      matches(lines[1], R"(\e\[44m\e\[31m\[1\] MP -10 1\.500s)" + row_end + R"( \| 4 500)"))
      << lines[1];
  EXPECT_TRUE(matches(lines[2], R"(\[2\] MP -3 1\.500s)" + row_end + R"( \| 4 600)")) << lines[2];
  EXPECT_TRUE(
      matches(lines[3], R"(\e\[44m\e\[31m\[A\] MP -10 1\.500s)" + row_end + R"( \| 12 1500)"))
      << lines[3];
}

// Verbose 0 prints nothing, yet print still sums the islands: 3+5 = 8 received, 70+30 = 100 work,
// 2+3 = 5 for instance 9. get_sol reports that summed work as total_flips.
TEST_F(FinalTable, TotalsAreFormedEvenWithoutOutput) {
  makeSolve(2);
  gv->verbose = 0;
  setIsland(0, -1, 3, 70);
  setIsland(1, -2, 5, 30);
  island(0).instance_counts[9] = 2;
  island(1).instance_counts[9] = 3;
  island(1).algorithm_counts[4] = 5;
  EXPECT_TRUE(table().empty());
  const ISLAND& total = gv->allisland->total;
  EXPECT_EQ(total.ring.received, 8);
  EXPECT_EQ(total.total_work, 100);
  EXPECT_EQ(total.instance_counts[9], 5);
  EXPECT_EQ(total.algorithm_counts[4], 5);
  gv->get_sol(out, false);
  EXPECT_EQ(out.env.at("total_flips"), "100");
}

// With fix_algorithm set, the algorithm group of the row is empty ("| |"). The total row shows the
// starting overall energy INT64_MAX.
TEST_F(FinalTable, StartingRecordRowWithoutResultsAndFixedAlgorithm) {
  makeSolve(1);
  gv->fix_algorithm = 2;
  const auto lines = table();
  ASSERT_EQ(lines.size(), 2u);
  // No results: every share is 0.0% and the first of the group is the red one. The starting
  // overall best names island 0 as its finder.
  EXPECT_TRUE(matches(lines[0],
                      R"(\e\[31m\[0\] \*\* 0\e\[49m\e\[39m \|\e\[31m R 0\.0%\e\[39m B 0\.0% M 0\.0%)"
                      R"( C 0\.0% X 0\.0% Z 0\.0% O 0\.0% I 0\.0% H 0\.0% A 0\.0% \| \| 0 0)"))
      << lines[0];
  EXPECT_TRUE(matches(lines[1], R"(\e\[44m\e\[31m\[A\] \*\* 9223372036854775807\e\[49m.*)"))
      << lines[1];
}

// Two islands with restart_islands 1: island 1 lies beyond the restart count and is printed as
// "(1)" instead of "[1]".
TEST_F(FinalTable, RowOutsideTheRestartIslandsIsInParentheses) {
  makeSolve(2);
  gv->restart_islands = 1;
  const auto lines = table();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(matches(lines[0], R"((\e\[31m)?\[0\] .*)"));
  EXPECT_TRUE(matches(lines[1], R"(\(1\) .*)"));
}

TEST_F(FinalTable, GpuLinesAtVerboseTwoCountTheBlocksThatAnswered) {
  struct Case {
    int islands;
    int gpus;
    std::vector<std::string> gpu_lines;
  };
  // T = 256 at N = 1024; capacity 4 x 1024 = 4096 threads.
  const Case cases[] = {
      {2, 2,
       {R"(\[SM 0\]  1\.250s 2 total blocks with 512/4096 total threads occupancy=12\.50%)",
        R"(\[SM 1\]  0\.500s 1 total blocks with 256/4096 total threads occupancy=6\.25%)"}},
      {2, 1,
       {R"(\[SM 0\]  1\.250s Isl 0: 2 blocks Isl 1: 1 blocks 3 total blocks with)"
        R"( 768/4096 total threads occupancy=18\.75%)"}},
  };
  // One block answering stands for 256 threads: island 0 has two answering blocks (counts 5 and 1)
  // = 512 of 4096 threads, 12.50%; island 1 has one, 6.25%; on a single GPU both sum to 768,
  // 18.75%.
  static_assert(T == 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gpus) + " GPUs");
    // Rebuilds the fixture for each case; verbose is set after SetUp, which sets it to 1.
    TearDown();
    SetUp();
    gv->verbose = 2;
    makeSolve(c.islands, c.gpus);
    for (int k = 0; k < c.islands; ++k) {
      // block_counts[1] is written, so each island needs at least two block entries.
      ASSERT_GE(island(k).block_entries, 2);
      island(k).block_counts[0] = 5;
      island(k).block_counts[1] = k == 0 ? 1 : 0;
    }
    dev->threads[0].kernel_ms = 1250;
    // Only the two-GPU case has a second device thread to time.
    if (c.gpus > 1) dev->threads[1].kernel_ms = 500;
    const auto lines = table();
    // One row per island, the total row, then one line per GPU.
    ASSERT_EQ(lines.size(), c.islands + 1 + c.gpu_lines.size());
    for (size_t g = 0; g < c.gpu_lines.size(); ++g) {
      EXPECT_TRUE(matches(lines[c.islands + 1 + g], c.gpu_lines[g])) << lines[c.islands + 1 + g];
    }
  }
}

}  // namespace
}  // namespace BAND_NS
