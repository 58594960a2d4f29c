// A program that solves, forks and solves again in the child, as worker pools and test runners
// do: the child's solve ends within its time limit, whichever band the parent solved in before,
// and the parent solves on after the child has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e_models.h"
#include "tests/common/child_status.h"

namespace {

// Exit statuses of the child.
constexpr int kSolved = 0, kWrongEnergy = 1, kThrew = 2;

// Solves a model of n variables for at most a second, prepared first when asked, and checks the
// energy it reports.
bool solves(int n, uint64_t seed, bool prepare) {
  const vexa::Model model = e2e::random_model(n, 16, e2e::Signs::Mixed, 1000, seed, 0.05);
  vexa::Param param;
  param.set("time_limit", "1");
  param.set("trial_limit", "300");
  vexa::Solver solver(false);
  if (prepare) solver.prepare(model, param);
  const vexa::Sol sol = solver(model, param);
  return e2e::energy_of(model, sol, n) == e2e::energy_attr(sol);
}

TEST(ForkedSolves, ChildSolvesOnItsOwnThreadsAndTheParentSolvesOn) {
  if (!vexa_test::kChildMayStartThreads) GTEST_SKIP() << vexa_test::kNoThreadsInChild;
  // In this order: a prepare of band 1024 gives the CPU device's default stream a worker that
  // it keeps, which the cases before it do not have.
  const struct {
    const char* what;
    int parent_n, child_n;  // 40 falls in band 64, 1000 in band 1024
    bool prepare;           // copies band 1024's matrix on the default stream
  } cases[] = {
      {"band 64 in both", 40, 40, false},
      {"band 1024 in both", 1000, 1000, false},
      {"band 64 in the parent, band 1024 in the child", 40, 1000, false},
      {"band 1024 in both, prepared", 1000, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(solves(c.parent_n, 1, c.prepare));
    // The parent's threads are kept idle across solves now; the child has none of them.
    const int status = vexa_test::status_of_child(
        [&c] {
          try {
            return solves(c.child_n, 2, c.prepare) ? kSolved : kWrongEnergy;
          } catch (...) {
            return kThrew;
          }
        },
        std::chrono::seconds(30));
    EXPECT_EQ(status, kSolved) << "-1: the child hung or died";
    EXPECT_TRUE(solves(c.parent_n, 3, c.prepare));
  }
}

}  // namespace
