// Island threads: the three phases and the island loop with its end sequence.
#include "engine/solve/host_threads.h"

#include <cstring>
#include <string>

#include "engine/band/messages.h"
#include "engine/islands/progress_line.h"
#include "engine/islands/schedule.h"
#include "engine/islands/trans_count.h"
#include "engine/records/names.h"
#include "engine/solve/dev_threads.h"
#include "engine/solve/global_vars.h"
#include "engine/solve/phase_errors.h"

namespace BAND_NS {

// The island pointer comes from gv->allisland, so the threads must be built after the islands
// exist.
HOST_THREAD::HOST_THREAD(int i) : index(i), island(gv->allisland->islands[i].get()) {}

void HOST_THREAD::start(void (HOST_THREAD::*phase)()) {
  thread.start([this, phase] {
    try {
      (this->*phase)();
    } catch (...) {
      error = std::current_exception();
      // Without its island the kernel would wait for stop records that never come.
      if (phase == &HOST_THREAD::main_func) {
        // The killed flag makes every other island loop return at its next check, without a drain.
        gv->killed = true;
        if (gv->dev_threads != nullptr) gv->dev_threads->kill();
      }
    }
  });
}

void HOST_THREAD::init() { start(&HOST_THREAD::init_func); }
void HOST_THREAD::set() { start(&HOST_THREAD::set_func); }
void HOST_THREAD::main() { start(&HOST_THREAD::main_func); }

void HOST_THREAD::join() { thread.join(); }

void HOST_THREAD::init_func() { island->pool.randomInit(index); }

void HOST_THREAD::set_func() {
  // The island's ring starts at record 2*local*ring_slots of its GPU's table. For example, local 1
  // with ring_slots 32 starts at record 64. The 2*blocks_per_island random hand-outs sent next are
  // the outstanding count that main_func keeps.
  island->ring.place(gv->device_tables[island->gpu] + 2 * island->local * gv->ring_slots);
  island->sendRandom(2 * gv->blocks_per_island);
}

bool HOST_THREAD::targetReached() const {
  const int64_t target = gv->target_energy;
  // No energy of a 32-bit model reaches the least int64, the "no target" default.
  if (target == 0 || target == INT64_MIN) return false;
  std::lock_guard<std::mutex> lock(ISLAND::allbest_mtx);
  return gv->allisland->best->energy <= target;
}

void HOST_THREAD::checkSchedule() {
  // The mutex lets only one island thread advance the schedule; the others then see the next
  // restart moved. A restart_t0 that is not positive disables restarts.
  std::lock_guard<std::mutex> lock(restart_mtx);
  if (!(gv->restart_t0 > 0)) return;
  RestartSchedule& schedule = *gv->restart_schedule;
  if (schedule.next_restart - static_cast<int64_t>(time4random()) > 0) return;
  schedule.advance();
  for (auto& other : gv->allisland->islands) other->restart = true;
}

// The new generation makes results of older hand-outs go to regBest(1) rather than into the pool.
// Only islands with id below restart_islands re-randomise their pools.
void HOST_THREAD::restartIsland() {
  ISLAND& is = *island;
  ++is.generation;
  is.xcross_holdoff = 4 * gv->ring_slots;
  is.generation_best.energy = INT64_MAX;
  std::memset(is.generation_best.bits, 0, sizeof is.generation_best.bits);
  show_generation_best(is);
  if (is.id < gv->restart_islands) is.pool.randomInit(index);
  is.restart = false;
}

void HOST_THREAD::generate(int8_t g) {
  SOLPOOL& pool = island->pool;
  switch (g) {
    case GEN_RANDOM: pool.random(GEN_RANDOM); break;
    case GEN_BEST: pool.best(GEN_BEST); break;
    case GEN_MUTATION: pool.mutation(GEN_MUTATION); break;
    case GEN_CROSS: pool.cross(GEN_CROSS); break;
    // During the holdoff, or with no restarting islands, this falls back to a plain cross. The
    // partner is (index + K - 1) % K; for example, with K 4, index 0 pairs with 3 and index 5 with
    // 0.
    case GEN_XCROSS: {
      const int K = gv->restart_islands;
      if (island->xcross_holdoff > 0 || K <= 0) {
        pool.cross(GEN_CROSS);
      } else {
        pool.cross(GEN_XCROSS, gv->allisland->islands[(index + K - 1) % K]->pool);
      }
      break;
    }
    case GEN_ZERO: pool.zero(GEN_ZERO); break;
    case GEN_ONE: pool.one(GEN_ONE); break;
    case GEN_INTERVAL_ZERO: pool.intervalZero(GEN_INTERVAL_ZERO); break;
    case GEN_HINT: pool.hint(GEN_HINT); break;
    case GEN_ALL_BEST: pool.allbest(GEN_ALL_BEST); break;
    default:
      error_exit("Unexpected error in instance selection (" + std::to_string(g) + ")");
  }
}

// Each pass takes one result from the device, files it, checks the target and the schedule, then
// sends one new hand-out. A false request from the transfer counter or a nonzero status leads to
// finish instead.
void HOST_THREAD::main_func() {
  ISLAND& is = *island;
  if (gv->status != 0) return finish();
  for (;;) {
    // A solution injected by the callback took the place of this pass's hand-out, which keeps
    // the island's outstanding hand-outs at what the set phase sent.
    const bool skip = is.injected > 0;
    if (skip) {
      --is.injected;
    } else if (!gv->trans_count->request()) {
      return finish();
    }
    if (gv->killed) return;
    is.device2host();
    if (gv->killed) return;
    // Both sides are cut to 16 bits, so the comparison stays consistent after the generation
    // wraps.
    if (is.recv_record->generation == static_cast<uint16_t>(is.generation)) {
      is.pool.insert();
      is.regBest(0);
    } else {
      is.regBest(1);
    }
    if (gv->killed) return;
    if (targetReached()) return finish();
    checkSchedule();
    if (is.restart) restartIsland();
    if (!skip) {
      generate(is.pool.selInst());
      INST_t& out = *is.send_record;
      out.algorithm = is.pool.selAlgorithm();
      out.batch_cycles = gv->batch_cycles;
      out.flag = gv->inst_flag;
      out.annealing_cycles = gv->annealing_cycles;
      out.generation = static_cast<uint16_t>(is.generation);
      is.host2device(0);
    }
    if (gv->status != 0) return finish();
  }
}

// After the island is closed, one stop record per block is sent. Results still outstanding are
// then drained into the pool. A kill skips the drain, because the kernel is being stopped anyway.
void HOST_THREAD::finish() {
  ISLAND& is = *island;
  if (gv->killed) return;
  is.closed = true;
  for (int b = 0; b < gv->blocks_per_island; ++b) is.host2device(1);
  while (is.ring.outstanding() > 0) {
    if (gv->killed) return;
    is.device2host();
    if (gv->killed) return;
    is.pool.insert();
    if (gv->killed) return;
    is.regBest(0);
  }
}

HOST_THREADS::HOST_THREADS(int n) : count(n) {
  threads.reserve(count);
  for (int i = 0; i < count; ++i) threads.emplace_back(i);
}

void HOST_THREADS::init() {
  for (auto& t : threads) t.init();
}
void HOST_THREADS::set() {
  for (auto& t : threads) t.set();
}
void HOST_THREADS::main() {
  for (auto& t : threads) t.main();
}
void HOST_THREADS::join() { join_rethrowing_first(threads); }

}  // namespace BAND_NS
