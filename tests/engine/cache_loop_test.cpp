// The prepared-matrix cache in a loop that builds a model, solves it and destroys it: each new
// record takes the old one's address and set_count but differs in a weight, and must never be
// solved with the old record's matrix; an unchanged record is still solved without an upload.
#include <gtest/gtest.h>

#include <string>

#include "cpudev/cpudev_stats.h"
#include "engine/band/band_solve.h"
#include "engine/band/session.h"
#include "engine/records/wmat.h"
#include "record_slot.h"

namespace BAND_NS {
namespace {

using engine_test::record_energy;
using engine_test::RecordSlot;

vexa::Param loop_param() {
  vexa::Param param;
  param.set("islands_per_gpu", "1");
  param.set("blocks_per_island", "2");
  param.set("trial_limit", "24");
  return param;
}

// Every variable wants to be 1 (diagonal -1) but the pair (k, n-1-k) costs 1000 together, so
// the optimum is -(n-1), and the old record's optimum costs about 1000 under the new record.
TEST(CacheLoop, EveryRecordIsSolvedWithItsOwnWeights) {
  static_assert(N >= 1000, "the loop solves models of 200 and 1000 variables");
  constexpr int kIterations = 8;
  const vexa::Param param = loop_param();
  // 16-bit weights: 80 KB of them at n = 200, 2 MB at n = 1000, which matrix.cpp maps from the
  // system rather than taking from the heap.
  for (int n : {200, 1000}) {
    RecordSlot slot;
    for (int k = 0; k < kIterations; ++k) {
      SCOPED_TRACE("n " + std::to_string(n) + " iteration " + std::to_string(k));
      vexa::Model::Impl& record = slot.make(n, -1, k, n - 1 - k, 1000, 77);
      vexa::Sol::Impl out(n);
      cpudev::reset_stats();
      qubo_solver(out, record, *param.impl, nullptr);
      const cpudev::Stats first = cpudev::stats();
      EXPECT_EQ(std::stoll(out.attrs.at("energy")), record_energy(record, out));
      EXPECT_EQ(record_energy(record, out), -(n - 1));

      cpudev::reset_stats();
      qubo_solver(out, record, *param.impl, nullptr);
      const cpudev::Stats again = cpudev::stats();
      EXPECT_LT(again.h2d_bytes, sizeof(WMAT)) << "the unchanged record uploads no matrix";
      EXPECT_EQ(again.host_allocs, first.host_allocs - 1) << "and converts none";
      EXPECT_EQ(std::stoll(out.attrs.at("energy")), record_energy(record, out));
      slot.destroy(record);
    }
    qubo_releaser();
  }
}

}  // namespace
}  // namespace BAND_NS
