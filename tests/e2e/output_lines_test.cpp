// Standard error of a solve at each verbosity, and the result log, through the public API on
// the CPU device: every line is of one known kind, matched by its format with its colours.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_models.h"
#include "tests/common/line_match.h"

namespace {

// Extended regular expressions per line kind; "\e" stands for the escape character.
const char* const kGpuSurvey =
    R"(\[GPU +[0-9]+\] .*: [0-9]+\.[0-9]{2}GHz CC[0-9]\.[0-9] [0-9]+\.[0-9]{2}GB, [0-9]+SMs, )"
    R"([0-9]+Ths/SM [0-9]+\.[0-9]{2}KB/SM [0-9]+ MaxBlock)";
// One cell of a progress line, a macro so that it can be pasted into kProgress by string-literal
// concatenation. Either optional colour codes, an index in brackets or parentheses, two letters
// and a negative number, or only spaces around a bar. Both end with the background and foreground
// reset.
#define VEXA_CELL                                                               \
  R"(((\e\[44m)?(\e\[32m)?(\e\[31m)?[[(][0-9]+[])][RBMCXZOIHA*][MPCRT*] *-[0-9]+)" \
  R"(| +\| +)\e\[49m\e\[39m )"
// One or more cells, then the red-capable "[A]" total whose value may carry "/second number", two
// integers, seconds to three decimals, signed seconds, and optionally a count or "(OverFlow)".
const char* const kProgress =
    "(" VEXA_CELL R"()+(\e\[31m)?\[A\][RBMCXZOIHA*][MPCRT*]-?[0-9]+(/-?[0-9]+)?\e\[39m )"
    R"([0-9]+ [0-9]+\.[0-9]{3}s (\e\[31m)?-?[0-9]+\.[0-9]{3}s(\e\[0m)?( \([0-9]+\)| \(OverFlow\))?)";
// A letter from `letters`, red when highlighted, and a percentage from 0.0 to 100.0; a single
// digit is padded with a space.
#define VEXA_SHARE(letters) "( [" letters "]|\\e\\[31m [" letters "])( [0-9]|[0-9]{2}|100)\\.[0-9]%(\\e\\[39m)?"
// A table row: "[A]", "[k]" or "(k)", two letters and a number, optional seconds, ten shares and
// then five, and two closing integers.
const char* const kTableRow =
    R"((\e\[44m)?(\e\[31m)?(\[A\]|\[[0-9]+\]|\([0-9]+\)) [RBMCXZOIHA*][MPCRT*] -?[0-9]+)"
    R"(( [0-9]+\.[0-9]{3}s)?\e\[49m\e\[39m \|()" VEXA_SHARE("RBMCXZOIHA") R"(){10} \|()"
    VEXA_SHARE("MPCRT") R"(){5} \| [0-9]+ [0-9]+)";
// The verbose-2 line: elapsed seconds, the block count of each island, totals and occupancy to two
// decimals.
const char* const kGpuTable =
    R"(\[SM [0-9]+\]  [0-9]+\.[0-9]{3}s (Isl [0-9]+: [0-9]+ blocks )*[0-9]+ total blocks with )"
    R"([0-9]+/[0-9]+ total threads occupancy=[0-9]+\.[0-9]{2}%)";

using vexa_test::matches;

// The kind of a line of standard error, or "other".
std::string kind_of(const std::string& line) {
  // The first kind whose pattern matches wins.
  const std::pair<const char*, const char*> kinds[] = {
      {"gpu", kGpuSurvey}, {"progress", kProgress}, {"row", kTableRow}, {"sm", kGpuTable}};
  for (const auto& [name, pattern] : kinds) {
    if (matches(line, pattern)) return name;
  }
  return "other";
}

constexpr uint64_t kSeed = 777;
// Fixed seed and size, so that a failing line repeats on the same model.
constexpr int kN = 150;

vexa::Model test_model() {
  return e2e::random_model(kN, 16, e2e::Signs::Mixed, 1000, kSeed, 0.2);
}

struct Output {
  std::vector<std::string> lines;
  vexa::Sol sol;
};

// Only the solve's standard error is captured; getline drops each newline, and an empty capture
// gives no lines.
Output solve(const std::map<std::string, std::string>& settings) {
  vexa::Solver solver(false);
  vexa::Param param;
  for (const auto& [key, value] : settings) param.set(key, value);
  ::testing::internal::CaptureStderr();
  vexa::Sol sol = solver(test_model(), param);
  std::istringstream text(::testing::internal::GetCapturedStderr());
  Output out{{}, std::move(sol)};
  for (std::string line; std::getline(text, line);) out.lines.push_back(line);
  return out;
}

// Every unmatched line fails the test with the line shown, but counting goes on.
std::map<std::string, int> kinds(const Output& out) {
  std::map<std::string, int> count;
  for (const std::string& line : out.lines) {
    const std::string k = kind_of(line);
    ++count[k];
    EXPECT_NE(k, "other") << line;
  }
  return count;
}

TEST(OutputLines, VerboseOneHasTheSurveyProgressLinesAndTheTable) {
  SCOPED_TRACE("model seed " + std::to_string(kSeed));
  const Output out = solve({{"time_limit", "1"}, {"verbose", "1"}, {"islands_per_gpu", "3"}});
  auto count = kinds(out);
  EXPECT_EQ(count["gpu"], 1);
  EXPECT_GE(count["progress"], 1);
  // Three island rows plus the "[A]" total.
  EXPECT_EQ(count["row"], 3 + 1);
  EXPECT_EQ(count["sm"], 0);
  ASSERT_FALSE(out.lines.empty());
  EXPECT_EQ(out.lines.front().substr(0, 5), "[GPU ");
  EXPECT_EQ(kind_of(out.lines.back()), "row");
  EXPECT_NE(out.lines.back().find("[A] "), std::string::npos) << "the total row comes last";
}

TEST(OutputLines, VerboseTwoAddsTheGpuLinesOfTheTable) {
  const Output out = solve({{"time_limit", "1"}, {"verbose", "2"}, {"islands_per_gpu", "2"}});
  auto count = kinds(out);
  EXPECT_EQ(count["sm"], 1);
  EXPECT_EQ(count["row"], 2 + 1);
  ASSERT_FALSE(out.lines.empty());
  // The last line is the GPU line, and it lists island 1, so both islands appear.
  EXPECT_NE(out.lines.back().find("Isl 1: "), std::string::npos) << out.lines.back();
}

TEST(OutputLines, VerboseZeroWritesNothing) {
  const Output out = solve({{"time_limit", "1"}});
  EXPECT_TRUE(out.lines.empty()) << out.lines.front();
  // A silent solve still ran: it made flips.
  EXPECT_NE(out.sol.get("total_flips"), "0");
}

TEST(OutputLines, LogGetsATimeAndEnergyLineForEveryNewBest) {
  const Output out = solve({{"time_limit", "1"}, {"log", "1"}});
  std::ostringstream text;
  out.sol.print("log", text);
  std::istringstream lines(text.str());
  // INT64_MAX lets the first line pass the decrease check.
  int64_t previous = INT64_MAX;
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(matches(line, "[0-9]+\\.[0-9]{6},-?[0-9]+")) << line;
    const int64_t energy = std::stoll(line.substr(line.find(',') + 1));
    EXPECT_LT(energy, previous);
    previous = energy;
  }
  EXPECT_GE(count, 1);
  // The last logged energy is the reported one.
  EXPECT_EQ(previous, e2e::energy_attr(out.sol));
}

TEST(OutputLines, OverflowEndsWithTheMessageAndNoTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Weights near the 32-bit limit: the device's 32-bit energy arithmetic overflows.
  vexa::Model model(64, 32);
  for (int i = 0; i < 64; ++i) {
    for (int j = i; j < 64; ++j) model.set(i, j, -2147483647);
  }
  auto run = [&] {
    vexa::Solver solver(false);
    vexa::Param param;
    param.set("verbose", "1");
    param.set("time_limit", "5");
    const vexa::Sol sol = solver(model, param);
    // The solve exits with code 1 before this line, so no result is printed.
    sol.print(std::cerr);  // never reached
  };
  // The GPU line and progress lines may come first, but no table row (the only lines with a
  // percent sign) and no result.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
              "^\\[GPU  0\\][^\n]*\n([^%\n]*\n)*Error: Arithmetic overflow detected\\.\n"
              "The values in the QUBO instance must be reduced or select 64-bit precision to "
              "avoid it\\.\n\n$");
}

}  // namespace
