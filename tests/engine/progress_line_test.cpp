// The progress line: one cell per island with its colours, the overall best, the result
// count, the restart countdown and the device count, matched piece by piece.
#include <cstdint>
#include <string>

#include "accounting_fixture.h"
#include "engine/band/messages.h"
#include "engine/islands/progress_line.h"

namespace BAND_NS {
namespace {

// What follows every cell: default background (49), default foreground (39) and one space, as a
// regex with its escapes kept readable by the raw string.
const char* const kReset = R"(\e\[49m\e\[39m )";
// The elapsed time differs from run to run, so it is matched by pattern: digits, a point, exactly
// three decimals and s, as in 3.142s.
const char* const kTime = R"([0-9]+\.[0-9]{3}s)";

class ProgressLine : public ResultsState {
 protected:
  void SetUp() override {
    ResultsState::SetUp();
    // write_progress_line writes nothing at verbose 0, as the last test shows, so every other test
    // needs at least 1.
    gv->verbose = 1;
  }

  // Instance and algorithm are narrowed to the record's int8_t fields, and show_generation_best is
  // called only after all three fields are set.
  void setGenerationBest(int k, int64_t energy, int instance, int algorithm) {
    INST_t& g = island(k).generation_best;
    g.energy = energy;
    g.instance = static_cast<int8_t>(instance);
    g.algorithm = static_cast<int8_t>(algorithm);
    show_generation_best(island(k));
  }

  // Captures stderr around one write and expects exactly one line; an empty capture yields an
  // empty string, so the caller's match fails instead of reading past the end.
  std::string line(int self, bool new_best) {
    auto lines = stderr_lines([&] { write_progress_line(island(self), new_best); });
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? "" : lines[0];
  }
};

// Island 1 reports; island 1 holds the smallest generation best, which is the overall best.
TEST_F(ProgressLine, ColoursCellsBySmallestOwnAndOverallBest) {
  makeSolve(3);
  setGenerationBest(0, -5, 2, 1);
  setGenerationBest(1, -7, 3, 2);
  best() = result_record(-7, 3, 2);
  island(1).recv_record->sequence = 42;
  // Island 0 at -5 stays plain; island 1 is the smallest, the reporting island and equal to the
  // overall best, so it gets 44, 32 and 31; island 2 shows the blank cell; new_best true makes the
  // overall part red. Instance 2 with algorithm 1 reads MP, 3 with 2 reads CC, and 42 is the
  // sequence.
  const std::string expected = std::string(R"(\[0\]MP-5)") + kReset +
                               R"(\e\[44m\e\[32m\e\[31m\[1\]CC-7)" + kReset + R"(  \|  )" +
                               kReset + R"(\e\[31m\[A\]CC-7\e\[39m 42 )" + kTime + " ";
  EXPECT_TRUE(matches(line(1, true), expected)) << line(1, true);
}

TEST_F(ProgressLine, MarksEveryIslandTiedAtTheSmallestAndKeepsOverallPartPlain) {
  makeSolve(3);
  setGenerationBest(0, -9, 0, 0);
  setGenerationBest(1, -7, 1, 4);
  setGenerationBest(2, -9, 5, 3);
  best() = result_record(-12, 9, 0);
  gv->restart_islands = 2;  // island 2 stays out of restarts: "(2)"
  island(1).recv_record->sequence = 1;
  // With new_best false the overall part has no red; both islands tied at -9 get 44, island 1 gets
  // only 32, and no cell is red because none equals -12.
  const std::string expected = std::string(R"(\e\[44m\[0\]RM-9)") + kReset + R"(\e\[32m\[1\]BT-7)" +
                               kReset + R"(\e\[44m\(2\)ZR-9)" + kReset +
                               R"(\[A\]AM-12\e\[39m 1 )" + kTime + " ";
  EXPECT_TRUE(matches(line(1, false), expected)) << line(1, false);
}

TEST_F(ProgressLine, BlankCellsAreWidthPlusFiveAndOneMoreFromIslandTen) {
  struct Case {
    int energy_width;
    const char* cell9;
    const char* cell10;
  };
  // Width 0 gives 5 characters below island 10 and 6 from it; width 3 gives 8 and 9.
  constexpr Case cases[] = {{0, "  |  ", "   |  "}, {3, "    |   ", "    |    "}};
  makeSolve(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.energy_width);
    gv->energy_width = c.energy_width;
    const std::string text = line(0, false);
    // Every cell is blank (generation bests of 0); the cells of islands 9 and 10:
    std::string cells;
    for (int k = 0; k < 12; ++k) {
      // Compared with EXPECT_EQ rather than as a regex, so the reset is written as literal escape
      // bytes.
      cells += (k < 10 ? std::string(c.cell9) : std::string(c.cell10)) + "\x1b[49m\x1b[39m ";
    }
    EXPECT_EQ(text.substr(0, cells.size()), cells);
  }
}

TEST_F(ProgressLine, WritesEnergiesInTheExpectedWidth) {
  makeSolve(1);
  gv->energy_width = 4;
  setGenerationBest(0, -5, 2, 1);
  best() = result_record(-5, 2, 1);
  island(0).recv_record->sequence = 1;
  // Width 4 right-aligns -5 in the island cell as "  -5", while the overall part keeps "-5"
  // unpadded.
  const std::string expected = std::string(R"(\e\[44m\e\[32m\e\[31m\[0\]MP  -5)") + kReset +
                               R"(\[A\]MP-5\e\[39m 1 )" + kTime + " ";
  EXPECT_TRUE(matches(line(0, false), expected)) << line(0, false);
}

TEST_F(ProgressLine, EndsWithTargetCountdownAndDeviceCount) {
  struct Case {
    const char* name;
    int64_t target;
    float restart_t0;
    double next_restart_s;
    double nobest_s;
    int16_t device_count;
    uint8_t overflow;
    const char* tail;  // after the overall best's letters and energy
  };
  // In these cases only INT64_MIN hides the target, since 0 and -100 both print; a device count of
  // 7 wins over the overflow flag, and overflow alone prints (OverFlow).
  const Case cases[] = {
      {"no target, no countdown", INT64_MIN, 0, 0, 0, 0, 0, R"(\e\[39m 1 T )"},
      {"target 0 is shown", 0, 0, 0, 0, 0, 0, R"(/0\e\[39m 1 T )"},
      {"target", -100, 0, 0, 0, 0, 0, R"(/-100\e\[39m 1 T )"},
      {"countdown", INT64_MIN, 1, 2, 1, 0, 0, R"(\e\[39m 1 T [12]\.[0-9]{3}s)"},
      {"countdown past the no-best deadline", INT64_MIN, 1, -0.5, -1, 0, 0,
       R"(\e\[39m 1 T \e\[31m-0\.[0-9]{3}s\e\[0m)"},
      {"device count", INT64_MIN, 0, 0, 0, 7, 1, R"(\e\[39m 1 T  \(7\))"},
      {"overflow", INT64_MIN, 0, 0, 0, 0, 1, R"(\e\[39m 1 T  \(OverFlow\))"},
  };
  makeSolve(1);
  best() = result_record(-3, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gv->target_energy = c.target;
    gv->restart_t0 = c.restart_t0;
    const int64_t now = static_cast<int64_t>(time4random());
    // Schedule times are nanosecond offsets from the current time4random value; a restart 2 s
    // ahead may print 1.xxx or 2.xxx as time passes, and a passed deadline prints the negative
    // value in red.
    gv->restart_schedule->next_restart = now + static_cast<int64_t>(c.next_restart_s * 1e9);
    gv->restart_schedule->nobest_deadline = now + static_cast<int64_t>(c.nobest_s * 1e9);
    island(0).recv_record->device_count = c.device_count;
    island(0).recv_record->overflow = c.overflow;
    island(0).recv_record->sequence = 1;
    std::string tail = c.tail;
    // Expands " T " into the time pattern with a space either side, so each case's tail stays
    // short.
    tail.replace(tail.find(" T "), 3, std::string(" ") + kTime + " ");
    // Island 0 has no generation best and shows the blank cell; result_record(-3, 0, 0) prints as
    // RM-3.
    const std::string expected = std::string("  \\|  ") + kReset + R"(\[A\]RM-3)" + tail;
    const std::string text = line(0, false);
    EXPECT_TRUE(matches(text, expected)) << text;
  }
}

TEST_F(ProgressLine, WritesNothingBelowVerboseOne) {
  makeSolve(2);
  gv->verbose = 0;
  EXPECT_TRUE(stderr_lines([&] { write_progress_line(island(0), true); }).empty());
}

}  // namespace
}  // namespace BAND_NS
