// The result record of a solve and the engine's side of the callback protocol: which events
// reach the user's handler, and how the requests it leaves behind are carried out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "band_call.h"
#include "dev_threads.h"
#include "global_vars.h"
#include "gpu_params.h"
#include "island.h"
#include "messages.h"
#include "params.h"
#include "schedule.h"

namespace BAND_NS {

namespace {

std::string result_seconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

double result_seconds_between(int64_t from, int64_t to) {
  return static_cast<double>(to - from) / 1e9;
}

int64_t result_now() { return static_cast<int64_t>(time4random()); }

// Copies at most `words` bit words of a solution into a record, never more than it holds.
void result_take_words(INST_t& record, const vexa::Sol::Impl& solution) {
  const int words = std::min(solution.words, WORDS);
  if (words > 0) std::memcpy(record.bits, solution.bits.get(), sizeof(uint64_t) * words);
}

}  // namespace

void GLOBAL_VARS::get_sol(vexa::Sol::Impl& record, bool final) {
  const INST_t& best = *allisland->best;
  const int64_t now = result_now();

  record.attrs.clear();
  record.attrs["solver"] = "vexa";
  record.attrs["size"] = std::to_string(n);
  record.attrs["energy"] = std::to_string(best.energy);
  record.attrs["tts"] = best.tts >= 0 ? result_seconds(static_cast<double>(best.tts) / 1e9) : "";
  record.attrs["runtime"] =
      result_seconds(result_seconds_between(restart_schedule->start_time, now));
  if (final) record.attrs["kernel_time"] = result_seconds(dev_threads->max_sec());

  record.env["solver"] = "vexa";
  record.env["gpu"] = std::string(prop.name, strnlen(prop.name, sizeof prop.name));
  record.env["version"] = "2024-12-29";
  record.env["solver_size"] = std::to_string(N);
  record.env["solver_bits"] = "32";
  record.env["arithmetic_bits"] = "32";
  record.env["search_cycles"] =
      std::to_string(batch_cycles.load()) + " " + std::to_string(annealing_cycles.load());
  record.env["total_flips"] = std::to_string(allisland->total.total_work);
  record.env["tabu_cycles"] = std::to_string(host_gp->tabu_cycles);
  record.env["solution_proximity"] = std::to_string(solution_proximity);

  // The band holds N variables; a record sized for more keeps its further words.
  const int words = std::min(record.words, WORDS);
  if (words > 0) std::memcpy(record.bits.get(), best.bits, sizeof(uint64_t) * words);
}

namespace {

// The gate before the lock: events the record does not ask for never cost the mutex.
bool result_event_wanted(const GLOBAL_VARS& vars, const std::string& event) {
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
void result_apply_cycle_requests(GLOBAL_VARS& vars, vexa::Callback::Impl& req) {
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

void result_take_given(GLOBAL_VARS& vars, vexa::Callback::Impl& req, ISLAND& island) {
  result_take_words(vars.allisland->hint, *req.given.impl);
  req.solution_given = false;
  req.hint_enabled = true;
  // A refused hand-out is not an error: the solution still reaches the search as the hint.
  island.publishGiven(*req.given.impl);
  if (req.restart_requested) {
    for (auto& each : vars.allisland->islands) each->restart = true;
  }
}

void result_handle_requests(GLOBAL_VARS& vars, vexa::Callback::Impl& req, ISLAND& island) {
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
  result_apply_cycle_requests(vars, req);
  if (req.alarm_armed) {
    vars.restart_schedule->alarm_time =
        time_after(result_now(), seconds_to_ns(req.alarm_seconds));
  }
  if (req.solution_given) result_take_given(vars, req, island);
}

}  // namespace

void GLOBAL_VARS::callback_func(const std::string& event, ISLAND& island) {
  if (!result_event_wanted(*this, event)) return;
  std::unique_lock<std::mutex> lock(callback_mutex);
  if (status != 0) return;
  vexa::Callback::Impl& req = *callback->impl;
  const bool is_alarm = event == "alarm";
  if (is_alarm && result_seconds_between(result_now(), restart_schedule->alarm_time) > 0) return;
  if (is_alarm || event == "new") {
    get_sol(*req.shown.impl, false);
    if (is_alarm) req.alarm_armed = false;
  }
  // An exception of the handler unwinds through the lock, which releases the mutex.
  {
    const HandlerScope in_handler;
    callback->callback(event);
  }
  result_handle_requests(*this, req, island);
}

}  // namespace BAND_NS
