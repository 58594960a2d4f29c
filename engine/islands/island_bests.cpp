// ISLAND::regBest: the best-solution accounting of every result an island fetches: the time
// limit, the island's bests, the overall best with its log line and events, and the progress
// line.
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "engine/band/messages.h"
#include "engine/islands/island.h"
#include "engine/islands/progress_line.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

namespace {

void bests_append_log(const INST_t& result) {
  char tts[64];
  std::snprintf(tts, sizeof tts, "%f",
                static_cast<double>(static_cast<uint64_t>(result.tts)) / 1e9);
  gv->out->log << tts << ',' << result.energy << '\n';
}

void bests_check_time_limit() {
  if (gv->time_limit == 0) return;
  if (seconds_between(now_ns(), gv->restart_schedule->end_time) > 0) return;
  int32_t running = 0;
  gv->status.compare_exchange_strong(running, 1);
}

}  // namespace

// The caller's generation flag is not needed: the generation tests are made here.
void ISLAND::regBest(int) {
  const INST_t& result = *recv_record;
  if (seen_generation < result.generation) {
    generation_best.energy = INT64_MAX;
    show_generation_best(*this);
  }
  bests_check_time_limit();

  bool improved = false;
  if (result.energy < generation_best.energy &&
      result.generation == static_cast<uint16_t>(generation)) {
    generation_best = result;
    if (result.energy < run_best.energy) run_best = result;
    show_generation_best(*this);
    improved = true;
  }

  {
    std::lock_guard<std::mutex> lock(allbest_mtx);
    INST_t& best = *gv->allisland->best;
    bool new_best = false;
    if (result.energy < best.energy) {
      best = result;
      best.island = id;
      if (gv->log) bests_append_log(result);
      gv->callback_func("new", *this);
      new_best = true;
    } else {
      gv->callback_func("alarm", *this);
    }
    if (improved || new_best) write_progress_line(*this, new_best);
  }
  seen_generation = result.generation;
}

}  // namespace BAND_NS
