// Islands and rings: two-step publication, sequence numbers, stop records, the result wait
// and its counters, the sleep schedule, first hand-outs, the hand-out budget and injected
// solutions.
#include <cpudev_stats.h>

#include <string>
#include <vector>

#include "solve_state_fixture.h"

namespace BAND_NS {
namespace {

// SolveState fixture plus one zeroed device table that holds every island's rings; TearDown frees
// the table before the base tears down.
class IslandTest : public SolveState {
 protected:
  void TearDown() override {
    if (table != nullptr) cudaFree(table);
    SolveState::TearDown();
  }
  // islands islands of blocks blocks on GPU 0, with their rings in one zeroed table.
  void makeRings(int islands, int blocks) {
    makeIslands(islands, blocks);
    // Each island gets 2 x ring_slots consecutive records, placed at 2 x local x ring_slots; the
    // memset leaves every slot's sequence at 0, so no slot looks published.
    const size_t bytes = sizeof(INST_t) * islands * 2 * gv->ring_slots;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&table), bytes), cudaSuccess);
    ASSERT_EQ(cudaMemset(table, 0, bytes), cudaSuccess);
    for (auto& island : gv->allisland->islands) {
      island->ring.place(table + 2 * island->local * gv->ring_slots);
    }
  }
  ISLAND& island(int i) { return *gv->allisland->islands[i]; }
  INST_t slot(const INST_t* ring, int k) {
    INST_t r;
    EXPECT_EQ(cudaMemcpy(&r, ring + k, sizeof r, cudaMemcpyDeviceToHost), cudaSuccess);
    return r;
  }
  // What a block does: the whole record, then its sequence word m.
  void putResult(ISLAND& is, int64_t m, INST_t r) {
    r.sequence = m;
    INST_t* dst = is.ring.recv + (m - 1) % gv->ring_slots;
    ASSERT_EQ(cudaMemcpy(dst, &r, sizeof r, cudaMemcpyHostToDevice), cudaSuccess);
  }

  INST_t* table = nullptr;
};

// Hand-out k goes to slot (k - 1) mod 8 with sequence k; after 11 hand-outs send_pos is 11 mod 8 =
// 3. The stop record then fills slot 3 with sequence -1, keeps the last bits, leaves sent at 11
// and moves send_pos to 4.
TEST_F(IslandTest, HandOutsCountUpAndStopRecordsCarryMinusOne) {
  makeRings(1, 2);  // R = 8
  ISLAND& is = island(0);
  for (int k = 1; k <= 11; ++k) {
    fill_bits(*is.send_record, 0x100 + k);
    is.host2device(0);
    const INST_t s = slot(is.ring.send, (k - 1) % 8);
    EXPECT_EQ(s.sequence, k);
    EXPECT_EQ(s.bits[WORDS - 1], 0x100u + k);
    EXPECT_EQ(is.ring.sent, k);
    EXPECT_EQ(is.ring.send_pos, k % 8);
  }
  is.host2device(1);
  EXPECT_EQ(slot(is.ring.send, 3).sequence, -1);
  EXPECT_EQ(slot(is.ring.send, 3).bits[0], 0x100u + 11) << "the last hand-out's record";
  EXPECT_EQ(is.ring.sent, 11);
  EXPECT_EQ(is.ring.send_pos, 4);
}

// A publication is two host-to-device copies, the record and then its 8-byte sequence word, so the
// bytes are sizeof(INST_t) + 8.
TEST_F(IslandTest, PublishingCopiesTheRecordBeforeItsSequenceWord) {
  makeRings(1, 1);
  ISLAND& is = island(0);
  cpudev::reset_stats();
  is.host2device(0);
  const cpudev::Stats s = cpudev::stats();
  EXPECT_EQ(s.h2d_copies, 2u);
  EXPECT_EQ(s.h2d_bytes, sizeof(INST_t) + sizeof(int64_t));
  EXPECT_EQ(is.send_record->sequence, 1) << "the host copy ends with the published number";
}

TEST_F(IslandTest, ResultsAreFetchedAndCounted) {
  makeRings(2, 2);  // R = 8, blocks_per_gpu = 4
  ISLAND& a = island(0);
  ISLAND& b = island(1);
  a.xcross_holdoff = 2;
  struct Case {
    int16_t block;
    int32_t work;
    int8_t instance;
    int8_t algorithm;
  };
  // Blocks -1 and 4 fall outside the counted range; work -1 is summed as an unsigned 32-bit
  // 4294967295.
  const Case cases[] = {{0, 10, 2, 1}, {3, -1, 9, 4}, {-1, 5, 10, 5}, {4, 7, 0, 0}};
  for (int m = 1; m <= 4; ++m) {
    INST_t r = default_record();
    r.block = cases[m - 1].block;
    r.batch_cycles = cases[m - 1].work;
    r.instance = cases[m - 1].instance;
    r.algorithm = cases[m - 1].algorithm;
    r.energy = -m;
    putResult(a, m, r);
    a.device2host();
    EXPECT_EQ(a.ring.received, m);
    EXPECT_EQ(a.ring.recv_pos, m % 8);
    EXPECT_EQ(a.recv_record->energy, -m);
    EXPECT_EQ(a.recv_record->sequence, m) << "solve-wide count";
  }
  EXPECT_EQ(a.block_counts[0], 1);
  EXPECT_EQ(a.block_counts[3], 1);
  EXPECT_EQ(a.block_results, 2) << "blocks -1 and 4 are out of range";
  EXPECT_EQ(a.total_work, 10 + 4294967295ll + 5 + 7);
  EXPECT_EQ(a.instance_counts[2], 1);
  EXPECT_EQ(a.instance_counts[9], 1);
  EXPECT_EQ(a.instance_counts[0], 1);
  // The result with algorithm 5 adds to none of these three counts, so the sum is 3 of 4.
  EXPECT_EQ(a.algorithm_counts[1] + a.algorithm_counts[4] + a.algorithm_counts[0], 3);
  // Counts down from 2 to 0 over these results.
  EXPECT_EQ(a.xcross_holdoff, 0);
  EXPECT_EQ(gv->status, 0);

  // Island b's first result carries the solve-wide number 5, after a's four; its overflow bit sets
  // status to -1.
  INST_t r = default_record();
  r.overflow = 1;
  putResult(b, 1, r);
  b.device2host();
  EXPECT_EQ(b.recv_record->sequence, 5) << "the fifth result of the solve";
  EXPECT_EQ(gv->trans_count->results, 5);
  EXPECT_EQ(gv->status, -1);
}

// With R = 4 and four results received, slot 0 should hold result 5. It holds result 1 from the
// previous lap, so nothing is fetched, and the kill ends the wait with no result counted.
TEST_F(IslandTest, ASlotOfThePreviousLapIsNotFetchedAndAKillEndsTheWait) {
  makeRings(1, 1);  // R = 4
  ISLAND& is = island(0);
  INST_t r = default_record();
  putResult(is, 1, r);  // slot 0 holds result 1 = result 5 - R
  is.ring.received = 4;
  is.ring.recv_pos = 0;
  gv->killed = true;
  is.device2host();
  EXPECT_EQ(is.ring.received, 4);
  EXPECT_EQ(gv->trans_count->results, 0);
}

TEST(IslandSleep, DoublesFrom100usTo102400usThenStays) {
  int us = 100;
  std::vector<int> seen;
  for (int i = 0; i < 13; ++i) {
    seen.push_back(us);
    us = island_next_sleep_us(us);
  }
  // 100 x 2^10 = 102400 is the cap, reached at the eleventh value.
  const std::vector<int> expected = {100,   200,   400,   800,    1600,   3200,  6400,
                                     12800, 25600, 51200, 102400, 102400, 102400};
  EXPECT_EQ(seen, expected);
}

// A trial limit and the expected sent and requested counts after sendRandom(4).
struct BudgetCase {
  int64_t trial_limit;
  int sent;
  int64_t requested;
};

// Limit 0 sets no limit: 4 sent. Limit 3: the fourth request is counted and refused, so 3 sent and
// 4 requested. Limit 1 stops at the second request, so 1 sent and 2 requested.
constexpr BudgetCase kBudgetCases[] = {{0, 4, 4}, {3, 3, 4}, {4, 4, 4}, {1, 1, 2}};

TEST_F(IslandTest, FirstHandOutsStopAtTheTrialLimit) {
  for (const BudgetCase& c : kBudgetCases) {
    SCOPED_TRACE("trial_limit " + std::to_string(c.trial_limit));
    gv->trial_limit = c.trial_limit;
    // makeRings allocates the table again, so the old one is freed first; a fresh trans_count
    // resets the budget for each case.
    gv->trans_count = std::make_unique<TRANS_COUNT>();
    if (table != nullptr) cudaFree(table);
    makeRings(1, 2);
    island(0).sendRandom(4);
    EXPECT_EQ(island(0).ring.sent, c.sent);
    EXPECT_EQ(gv->trans_count->requested, c.requested);
  }
}

TEST_F(IslandTest, IslandZeroSendsTheStartSolutionFirst) {
  // Forty variables fit in bits[0]; the other words must reach the ring as zero.
  vexa::Sol::Impl start(40);  // one word: the others stay zero
  start.bits[0] = 0xABCDEFull;
  gv->start = &start;
  makeRings(2, 1);
  for (auto& is : gv->allisland->islands) {
    is->pool.randomInit();
    is->sendRandom(2);
  }
  const INST_t first = slot(island(0).ring.send, 0);
  EXPECT_EQ(first.bits[0], 0xABCDEFu);
  for (int w = 1; w < WORDS; ++w) ASSERT_EQ(first.bits[w], 0u);
  // The start solution is labelled instance 9 with algorithm 0, batch 100 and annealing 20. Every
  // other hand-out has instance 0, an algorithm in 0..4 and bits about half ones.
  EXPECT_EQ(first.instance, 9);
  EXPECT_EQ(first.algorithm, 0);
  EXPECT_EQ(first.batch_cycles, 100);
  EXPECT_EQ(first.annealing_cycles, 20);
  for (const INST_t& s : {slot(island(0).ring.send, 1), slot(island(1).ring.send, 0),
                          slot(island(1).ring.send, 1)}) {
    EXPECT_EQ(s.instance, 0);
    EXPECT_GE(s.algorithm, 0);
    EXPECT_LT(s.algorithm, 5);
    EXPECT_NEAR(ones_fraction(s), 0.5, 0.1);
  }
  // gv->start points at a local, so it is cleared before the test returns.
  gv->start = nullptr;
}

TEST_F(IslandTest, InjectedSolutionsStayWithinTheRing) {
  // Four random hand-outs plus two injected make six outstanding; a seventh is refused before it
  // is counted, so requested stays 6. The injected record in slot 5 carries sequence 6 and
  // instance 9, algorithm 0.
  makeRings(1, 2);  // R = 8: 2 stop records leave room for 6 outstanding hand-outs
  ISLAND& is = island(0);
  is.sendRandom(4);
  vexa::Sol::Impl given(64);
  given.bits[0] = 0x5555;
  EXPECT_TRUE(is.publishGiven(given));
  EXPECT_TRUE(is.publishGiven(given));
  EXPECT_FALSE(is.publishGiven(given)) << "a seventh outstanding hand-out";
  EXPECT_EQ(gv->trans_count->requested, 6) << "a refusal for room takes no budget";
  EXPECT_EQ(is.injected, 2);
  const INST_t s = slot(is.ring.send, 5);
  EXPECT_EQ(s.sequence, 6);
  EXPECT_EQ(s.bits[0], 0x5555u);
  EXPECT_EQ(s.instance, 9);
  EXPECT_EQ(s.algorithm, 0);

  // Three results back leave three outstanding, so another injection fits; requested then reaches
  // 7, the limit set below.
  is.ring.received = 3;  // three results back: room again
  EXPECT_TRUE(is.publishGiven(given));
  is.closed = true;
  EXPECT_FALSE(is.publishGiven(given)) << "nothing after the stop records";
  is.closed = false;
  gv->trial_limit = 7;
  EXPECT_FALSE(is.publishGiven(given)) << "the budget is spent";
  EXPECT_EQ(is.injected, 3);
}

// Every pool state is non-zero and the first two differ. The overall best is total.run_best,
// starting at INT64_MAX, while each island's starts at energy 0 with tts -1000000000.
TEST_F(IslandTest, SeedsEveryPoolWithANonZeroState) {
  makeRings(3, 1);
  std::vector<uint64_t> states;
  for (auto& is : gv->allisland->islands) {
    EXPECT_NE(is->pool.state, 0u);
    states.push_back(is->pool.state);
  }
  EXPECT_NE(states[0], states[1]);
  EXPECT_EQ(gv->allisland->best, &gv->allisland->total.run_best);
  EXPECT_EQ(gv->allisland->best->energy, INT64_MAX);
  EXPECT_EQ(island(0).run_best.energy, 0);
  EXPECT_EQ(island(0).run_best.tts, -1000000000);
}

}  // namespace
}  // namespace BAND_NS
