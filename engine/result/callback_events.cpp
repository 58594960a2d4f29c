// The engine's side of the callback protocol: which events reach the user's handler, and how
// the requests it leaves behind are carried out.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/band/band_call.h"
#include "engine/band/messages.h"
#include "engine/islands/island.h"
#include "engine/islands/schedule.h"
#include "engine/params/params.h"
#include "engine/solve/dev_threads.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

namespace {

// Copies at most `words` bit words of a solution into a record, never more than it holds.
void callback_take_words(INST_t& record, const vexa::Sol::Impl& solution) {
  const int words = std::min(solution.words, WORDS);
  if (words > 0) std::memcpy(record.bits, solution.bits.get(), sizeof(uint64_t) * words);
}

// The gate before the lock: events the record does not ask for never cost the mutex.
bool callback_event_wanted(const GLOBAL_VARS& vars, const std::string& event) {
  if (vars.callback == nullptr || vars.status != 0) return false;
  const vexa::Callback::Impl& req = *vars.callback->impl;
  if (event == "new") return req.new_wanted;
  if (event == "alarm") return req.alarm_armed;
  return true;
}

// The three cycle requests. A factor request sets its factor and the cycle count that every
// later hand-out carries. The text form stays in force and is read again after every later
// handler call; it sets the two factors only, so it never undoes the counts of a later
// factor request.
void callback_apply_cycle_requests(GLOBAL_VARS& vars, vexa::Callback::Impl& req) {
  if (req.annealing_factor != 0) {
    const float v = req.annealing_factor;
    vars.annealing_factor = v;
    vars.annealing_cycles = std::max(20, cycles_from_factor(v, N));
    req.annealing_factor = 0;
  }
  if (req.batch_factor != 0) {
    const float v = req.batch_factor;
    vars.batch_factor = v;
    vars.batch_cycles = std::max(100, cycles_from_factor(v, N));
    req.batch_factor = 0;
  }
  if (!req.search_cycles.empty()) {
    size_t pos = 0;
    float batch = 0;
    float annealing = 0;
    if (!parse_string_pos(req.search_cycles, pos, batch) ||
        !parse_string_pos(req.search_cycles, pos, annealing)) {
      error_exit("wrong callback with search_cycles.");
    }
    vars.batch_factor = batch;
    vars.annealing_factor = annealing;
  }
}

void callback_take_given(GLOBAL_VARS& vars, vexa::Callback::Impl& req, ISLAND& island) {
  callback_take_words(vars.allisland->hint, *req.given.impl);
  req.solution_given = false;
  req.hint_enabled = true;
  // A refused hand-out is not an error: the solution still reaches the search as the hint.
  island.publishGiven(*req.given.impl);
  if (req.restart_requested) {
    for (auto& each : vars.allisland->islands) each->restart = true;
  }
}

void callback_handle_requests(GLOBAL_VARS& vars, vexa::Callback::Impl& req, ISLAND& island) {
  if (req.kill_requested) {
    vars.killed = true;
    if (vars.dev_threads != nullptr) vars.dev_threads->kill();
    req.kill_requested = false;
    return;
  }
  if (req.abort_requested) {
    int32_t running = 0;
    vars.status.compare_exchange_strong(running, 1);
    req.abort_requested = false;
    return;
  }
  callback_apply_cycle_requests(vars, req);
  if (req.alarm_armed) {
    vars.restart_schedule->alarm_time =
        time_after(now_ns(), seconds_to_ns(req.alarm_seconds));
  }
  if (req.solution_given) callback_take_given(vars, req, island);
}

}  // namespace

void GLOBAL_VARS::callback_func(const std::string& event, ISLAND& island) {
  if (!callback_event_wanted(*this, event)) return;
  std::unique_lock<std::mutex> lock(callback_mutex);
  if (status != 0) return;
  vexa::Callback::Impl& req = *callback->impl;
  const bool is_alarm = event == "alarm";
  if (is_alarm && seconds_between(now_ns(), restart_schedule->alarm_time) > 0) return;
  if (is_alarm || event == "new") {
    get_sol(*req.shown.impl, false);
    if (is_alarm) req.alarm_armed = false;
  }
  // An exception of the handler unwinds through the lock, which releases the mutex.
  {
    const HandlerScope in_handler;
    callback->callback(event);
  }
  callback_handle_requests(*this, req, island);
}

}  // namespace BAND_NS
