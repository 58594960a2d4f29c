// A solve's state without a search: the records a band borrows, a GLOBAL_VARS in gv, and
// on request the schedule, counters and islands, so search parts can run on their own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/islands/island.h"
#include "engine/islands/schedule.h"
#include "engine/islands/trans_count.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

class SolveState : public ::testing::Test {
 protected:
  explicit SolveState(int n = 8) : model(n, 32), out(n) {}

  void SetUp() override {
    gv = new GLOBAL_VARS(out, model, param, nullptr);
    gv->solution_proximity = 0;
    gv->batch_cycles = 100;
    gv->annealing_cycles = 20;
    gv->restart_schedule = std::make_unique<RestartSchedule>(0, 1.0f, 2.0f, 0.25f);
    gv->trans_count = std::make_unique<TRANS_COUNT>();
  }
  void TearDown() override {
    delete gv;
    gv = nullptr;
  }

  // Islands need the geometry: one GPU, `islands` islands of `blocks` blocks each.
  void makeIslands(int islands, int blocks) {
    gv->gpus = 1;
    gv->islands_per_gpu = islands;
    gv->islands = islands;
    gv->restart_islands = islands;
    gv->blocks_per_island = blocks;
    gv->blocks_per_gpu = islands * blocks;
    gv->ring_slots = 4 * blocks;
    gv->allisland = std::make_unique<ALLISLAND>(islands);
  }

  vexa::Model::Impl model;
  vexa::Sol::Impl out;
  vexa::Param::Impl param;
};

inline double ones_fraction(const INST_t& r) {
  int ones = 0;
  for (int w = 0; w < WORDS; ++w) ones += __builtin_popcountll(r.bits[w]);
  return static_cast<double>(ones) / N;
}

inline void fill_bits(INST_t& r, uint64_t word) {
  for (int w = 0; w < WORDS; ++w) r.bits[w] = word;
}

}  // namespace BAND_NS
