// The result record: attributes and environment of a snapshot and of the final record.
#include <cstdint>
#include <string>

#include "accounting_fixture.h"

namespace BAND_NS {
namespace {

// Gives the search-cycle counts, tabu cycles, proximity, the first device thread's kernel time and
// the total flip count distinct values, so each can be recognised in the record's attributes or
// environment.
class GetSol : public ResultsState {
 protected:
  void SetUp() override {
    ResultsState::SetUp();
    makeSolve(2);
    gv->batch_cycles = 1024;
    gv->annealing_cycles = 204;
    gv->solution_proximity = 7;
    host_gp->tabu_cycles = 12;
    // 1234.5 ms must appear as kernel_time "1.234500": seconds with six decimals, and only in the
    // final record.
    dev->threads[0].kernel_ms = 1234.5f;
    gv->allisland->total.total_work = 987654321012;
  }
};

TEST_F(GetSol, SnapshotAndFinalRecordCarryTheSameFactsButOnlyFinalHasKernelTime) {
  best() = result_record(-42);
  best().bits[0] = 0xA5;
  // A stale attribute must vanish while a caller's environment entry survives: get_sol rebuilds
  // the attributes but keeps "user" in the environment.
  out.attrs["stale"] = "x";
  out.env["user"] = "kept";
  for (bool final : {false, true}) {
    SCOPED_TRACE(final ? "final" : "snapshot");
    gv->get_sol(out, final);
    EXPECT_EQ(out.attrs.count("stale"), 0u);
    EXPECT_EQ(out.attrs.at("solver"), "vexa");
    EXPECT_EQ(out.attrs.at("size"), "8");
    EXPECT_EQ(out.attrs.at("energy"), "-42");
    EXPECT_EQ(out.attrs.at("tts"), "1.500000");
    EXPECT_TRUE(matches(out.attrs.at("runtime"), "[0-9]+\\.[0-9]{6}"));
    // The snapshot carries solver, size, energy, tts and runtime; the final record adds
    // kernel_time as the sixth.
    EXPECT_EQ(out.attrs.size(), final ? 6u : 5u);
    if (final) {
      EXPECT_EQ(out.attrs.at("kernel_time"), "1.234500");
    }
    const vexa::TextMap env = {{"solver", "vexa"},
                               {"gpu", "cpudev test GPU"},
                               {"version", "2024-12-29"},
                               {"solver_size", std::to_string(N)},
                               {"solver_bits", "32"},
                               {"arithmetic_bits", "32"},
                               {"search_cycles", "1024 204"},
                               {"total_flips", "987654321012"},
                               {"tabu_cycles", "12"},
                               {"solution_proximity", "7"},
                               {"user", "kept"}};
    EXPECT_EQ(out.env, env);
    EXPECT_EQ(out.bits[0], 0xA5u);
    EXPECT_EQ(out.n, 8);
    EXPECT_EQ(out.words, 1);
  }
}

// With no result filed yet, tts is empty and the energy is INT64_MAX printed in full.
TEST_F(GetSol, StartingRecordHasNoTimeAndTheLargestEnergy) {
  gv->get_sol(out, true);
  EXPECT_EQ(out.attrs.at("tts"), "");
  EXPECT_EQ(out.attrs.at("energy"), "9223372036854775807");
}

}  // namespace
}  // namespace BAND_NS
