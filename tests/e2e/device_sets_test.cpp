// Solves through the public API on other sets of simulated devices: several GPUs
// (VEXA_CPUDEV_GPUS), several islands per GPU, and GPUs that hold only part of the grid resident
// (VEXA_CPUDEV_OCCUPANCY; the other blocks start as resident ones end). The device set is read
// once per process, so each case solves in a process of its own. The solve reaches the known
// minimum, surveys every GPU, and every hand-out is answered once, every island's among them
// (the rows of the final table count the results).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "e2e_models.h"

namespace {

// The model: independent parts (e2e::independent_parts), whose minimum is known.
struct Parts {
  int parts, part_n;
  double density;
};
// 20 variables: the band of 64.
constexpr Parts kOnePart = {1, 20, 0.5};
// 96 variables of about 6 nonzeros per row: the band of 1024, whose GPU branch then flips
// through the index of each row's nonzeros, built by whichever blocks run.
constexpr Parts kSparseParts = {6, 16, 0.4};

struct DeviceSet {
  const char* what;
  int gpus;               // VEXA_CPUDEV_GPUS
  const char* occupancy;  // VEXA_CPUDEV_OCCUPANCY, or null: every block resident
  int islands_per_gpu;
  int blocks_per_island;
  Parts model;
};

// A grid of 8 blocks per GPU is more than one block per multiprocessor holds on a host of up to
// 8 hardware threads per GPU (every GPU has hardware threads / GPUs multiprocessors).
constexpr DeviceSet kDeviceSets[] = {
    {"one GPU of three islands of two blocks", 1, nullptr, 3, 2, kOnePart},
    {"two GPUs of two islands of two blocks", 2, nullptr, 2, 2, kOnePart},
    {"one block resident per multiprocessor, two islands of eight blocks", 1, "1", 2, 8,
     kOnePart},
    {"sparse rows, one block resident per multiprocessor, two islands of eight blocks", 1, "1",
     2, 8, kSparseParts},
    {"sparse rows, two GPUs, one block resident per multiprocessor, an island of eight blocks "
     "each",
     2, "1", 1, 8, kSparseParts},
};

constexpr uint64_t kSeed = 61;
constexpr int kTrialLimit = 60;
constexpr int kAll = -1;  // the row "[A]" of the whole solve

// The results received per island: the rows "[k] ..." (or "(k) ...") of the final table, and
// "[A] ..." (kAll), whose last two numbers are the results and the flips.
std::map<int, long> results_per_row(const std::string& log) {
  const std::regex row(R"(^(\x1b\[[0-9]+m)*[\[(]([0-9]+|A)[\])] .*\| ([0-9]+) [0-9]+$)");
  std::map<int, long> results;
  std::istringstream lines(log);
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, m, row))
      results[m[2] == "A" ? kAll : std::stoi(m[2])] = std::stol(m[3]);
  return results;
}

// What the solve on the device set c got wrong, or "" when nothing.
std::string solve_on(const DeviceSet& c) {
  setenv("VEXA_CPUDEV_GPUS", std::to_string(c.gpus).c_str(), 1);
  if (c.occupancy != nullptr) setenv("VEXA_CPUDEV_OCCUPANCY", c.occupancy, 1);
  const int n = c.model.parts * c.model.part_n;
  int64_t minimum = 0;
  const vexa::Model model =
      e2e::independent_parts(c.model.parts, c.model.part_n, kSeed, c.model.density, &minimum);
  vexa::Param param;
  param.set("islands_per_gpu", std::to_string(c.islands_per_gpu));
  param.set("blocks_per_island", std::to_string(c.blocks_per_island));
  param.set("trial_limit", std::to_string(kTrialLimit));
  param.set("verbose", "1");
  ::testing::internal::CaptureStderr();
  const vexa::Sol sol = vexa::Solver(false)(model, param);
  const std::string log = ::testing::internal::GetCapturedStderr();

  std::ostringstream wrong;
  if (e2e::energy_attr(sol) != minimum || e2e::energy_of(model, sol, n) != minimum)
    wrong << "energy " << sol.get("energy") << ", of the bits " << e2e::energy_of(model, sol, n)
          << ", minimum " << minimum << "\n";
  int surveyed = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) surveyed += line.rfind("[GPU ", 0) == 0;
  if (surveyed != c.gpus) wrong << surveyed << " GPUs surveyed, not " << c.gpus << "\n";
  const std::map<int, long> results = results_per_row(log);
  const int islands = c.gpus * c.islands_per_gpu;
  long answered = 0;
  for (int k = 0; k < islands; ++k) {
    const auto found = results.find(k);
    if (found == results.end() || found->second == 0) wrong << "island " << k << ": no result\n";
    if (found != results.end()) answered += found->second;
  }
  const auto all = results.find(kAll);
  if (results.size() != static_cast<size_t>(islands) + 1 || all == results.end() ||
      all->second != kTrialLimit || answered != kTrialLimit)
    wrong << results.size() << " rows, " << answered << " results of the islands and "
          << (all == results.end() ? -1 : all->second) << " in all, not " << islands + 1
          << " rows and " << kTrialLimit << " results\n";
  return wrong.str();
}

TEST(DeviceSetsDeathTest, EveryIslandIsServedAndTheMinimumReached) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // each case in a fresh process
  for (const DeviceSet& c : kDeviceSets) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          const std::string wrong = solve_on(c);
          std::fputs(wrong.c_str(), stderr);
          std::exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
  }
}

}  // namespace
