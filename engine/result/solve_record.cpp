// The result record of a solve: the attributes and environment a vexa::Sol carries, and the
// best solution's bits.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/band/messages.h"
#include "engine/islands/island.h"
#include "engine/islands/schedule.h"
#include "engine/records/gpu_params.h"
#include "engine/solve/dev_threads.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

namespace {

// Fixed six decimals, so 1.5 seconds reads "1.500000".
std::string result_seconds(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

}  // namespace

void GLOBAL_VARS::get_sol(vexa::Sol::Impl& record, bool final) {
  const INST_t& best = *allisland->best;
  const int64_t now = now_ns();

  // Only attrs is cleared, so a record shown again loses a kernel_time left by an earlier final
  // call, while env keys are simply overwritten.
  record.attrs.clear();
  record.attrs["solver"] = "vexa";
  record.attrs["size"] = std::to_string(n);
  record.attrs["energy"] = std::to_string(best.energy);
  // A negative tts means no time was recorded, and it is reported as an empty string.
  record.attrs["tts"] = best.tts >= 0 ? result_seconds(static_cast<double>(best.tts) / 1e9) : "";
  record.attrs["runtime"] =
      result_seconds(seconds_between(restart_schedule->start_time, now));
  // Only the final record carries kernel_time, and this dereferences dev_threads, which must exist
  // by then.
  if (final) record.attrs["kernel_time"] = result_seconds(dev_threads->max_sec());

  record.env["solver"] = "vexa";
  // The device name may fill the array without a terminator, so strnlen bounds the read.
  record.env["gpu"] = std::string(prop.name, strnlen(prop.name, sizeof prop.name));
  record.env["version"] = VEXA_RELEASE;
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
  // A record with fewer words than WORDS gets only its own words, e.g. 2 of 4.
  if (words > 0) std::memcpy(record.bits.get(), best.bits, sizeof(uint64_t) * words);
}

}  // namespace BAND_NS
