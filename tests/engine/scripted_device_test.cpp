// The island loop against a scripted device: the test thread answers each hand-out with a
// result of its choosing, so the generation rule, the end sequence and the budget can be
// observed exactly.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/solve/host_threads.h"
#include "solve_state_fixture.h"

namespace BAND_NS {
namespace {

class ScriptTest : public SolveState {
 protected:
  void TearDown() override {
    if (table != nullptr) cudaFree(table);
    SolveState::TearDown();
  }
  void makeRing(int blocks) {
    makeIslands(1, blocks);
    const size_t bytes = sizeof(INST_t) * 2 * gv->ring_slots;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&table), bytes), cudaSuccess);
    ASSERT_EQ(cudaMemset(table, 0, bytes), cudaSuccess);
    gv->device_tables.assign(1, table);
  }
  // Serves the island's ring like its blocks would, one hand-out at a time, until every
  // block took its stop record: result m answers hand-out m, shaped by answer.
  void serve(const std::function<void(int64_t, INST_t&)>& answer) {
    const int R = gv->ring_slots;
    INST_t* send = table;
    INST_t* recv = table + R;
    int stops = 0;
    for (int64_t k = 1; stops < gv->blocks_per_island; ++k) {
      INST_t* slot = send + (k - 1) % R;
      int64_t seq;
      while ((seq = __atomic_load_n(&slot->sequence, __ATOMIC_ACQUIRE)) != k && seq != -1)
        std::this_thread::yield();
      if (seq == -1) {
        ++stops;
        continue;
      }
      INST_t r = *slot;
      r.block = 0;
      r.param = 0;
      r.overflow = 0;
      r.tts = k;
      answer(k, r);
      // Every field but the sequence word, which the island polls meanwhile; then the word.
      INST_t* out = recv + (k - 1) % R;
      constexpr size_t word = offsetof(INST_t, sequence), after = word + sizeof r.sequence;
      std::memcpy(out, &r, word);
      std::memcpy(reinterpret_cast<char*>(out) + after, reinterpret_cast<const char*>(&r) + after,
                  sizeof r - after);
      __atomic_store_n(&out->sequence, k, __ATOMIC_RELEASE);
      ++answered;
    }
  }
  // Phases 1 to 3 of one island with the scripted device.
  void runIsland(const std::function<void(int64_t, INST_t&)>& answer) {
    HOST_THREAD host(0);
    host.init_func();
    host.set_func();
    std::thread device([&] { serve(answer); });
    host.main_func();
    device.join();
  }
  ISLAND& island() { return *gv->allisland->islands[0]; }

  INST_t* table = nullptr;
  int64_t answered = 0;
};

TEST_F(ScriptTest, TheBudgetEndsTheLoopAndTheDrainAnswersEveryHandOut) {
  makeRing(3);
  gv->trial_limit = 25;
  runIsland([](int64_t k, INST_t& r) { r.energy = -k; });
  EXPECT_EQ(island().ring.sent, 25);
  EXPECT_EQ(island().ring.received, 25);
  EXPECT_EQ(answered, 25);
  EXPECT_EQ(gv->trans_count->requested, 26) << "the refused request counts";
  EXPECT_EQ(gv->allisland->best->energy, -25);
}

TEST_F(ScriptTest, OnlyResultsOfTheCurrentGenerationEnterThePool) {
  makeRing(1);
  gv->trial_limit = 12;
  gv->restart_t0 = 0;  // no restarts: the generation stays as set below
  gv->allisland->islands[0]->generation = 3 * 65536 + 7;  // low 16 bits 7
  // Odd hand-outs come back as current results, even ones as results of generation 6;
  // later results are worse, so each one the pool takes gets a rank of its own, and the old
  // result 2 is the best of the solve.
  runIsland([](int64_t k, INST_t& r) {
    EXPECT_EQ(r.generation, 7) << "hand-outs carry the low 16 bits";
    r.energy = k == 2 ? -5 : 100 * k;
    if (k % 2 == 0) r.generation = 6;
  });
  ISLAND& is = island();
  EXPECT_EQ(is.ring.received, 12);
  EXPECT_EQ(gv->allisland->best->energy, -5) << "an old result still sets the best";
  std::vector<int64_t> filed;
  for (int r = 0; r < is.pool.pool_size; ++r) {
    const int64_t e = is.pool.pool[is.pool.order[r]].energy;
    if (e != INT64_MAX) filed.push_back(e);
  }
  // The last two results come back in the drain, which files every result.
  const std::vector<int64_t> expected = {100, 300, 500, 700, 900, 1100, 1200};
  EXPECT_EQ(filed, expected);
}

}  // namespace
}  // namespace BAND_NS
