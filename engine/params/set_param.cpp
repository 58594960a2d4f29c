// set_param: the parameter keys of a solve, their checks and their effects.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/band/messages.h"
#include "engine/params/params.h"
#include "engine/records/names.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

namespace set_param_impl {

using Apply = void (*)(GLOBAL_VARS& vars, GPU_PARAMS& gp, const ParamEntry& entry);

// parse_param ends the process on failure, so a returned value always comes from a converted
// token.
int read_int(const ParamEntry& entry) {
  int value = 0;
  parse_param(entry, value);
  return value;
}

float read_float(const ParamEntry& entry) {
  float value = 0;
  parse_param(entry, value);
  return value;
}

// Index of the first of the first count names that begins with the whole value, or -1.
int8_t prefix_match(const char* const* names, int count, const std::string& value) {
  // Example: the value "ab" matches "abc"; when several names share the prefix, the lowest index
  // wins. The result is an int8_t, so count has to stay within 128 for every index to fit.
  for (int i = 0; i < count; ++i) {
    if (std::string(names[i]).compare(0, value.size(), value) == 0) return static_cast<int8_t>(i);
  }
  return -1;
}

void apply_gpus(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  const int value = read_int(entry);
  // Needs vars.available_gpus set before set_param runs; accepted values are 1 up to that count.
  if (value < 1 || value > vars.available_gpus) {
    error_exit("gpus(" + std::to_string(value) + ") is wrong (vailable gpus(" +
               std::to_string(vars.available_gpus) + "))");
  }
  vars.gpus = value;
}

void apply_blocks_per_island(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  const int value = read_int(entry);
  if (value < 0) error_exit("blocks_per_island must be at least 0.");
  vars.blocks_per_island = value;
}

// The kernel receives the island count of a GPU as one byte.
void apply_islands_per_gpu(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  const int value = read_int(entry);
  if (value < 0 || value > 255) error_exit("islands_per_gpu must range from 0 to 255.");
  vars.islands_per_gpu = value;
}

void apply_pool_size(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  const int value = read_int(entry);
  if (value <= 1) error_exit("pool_size must be at least 2.");
  vars.pool_size = value;
}

// A negative budget would refuse every hand-out, and the solve would return a best that no
// search produced.
void apply_trial_limit(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  int64_t value = 0;
  parse_param(entry, value);
  // 0 is allowed and means no budget, so TRANS_COUNT::request then passes every hand-out.
  if (value < 0) error_exit("trial_limit must be at least 0.");
  vars.trial_limit = value;
}

void apply_batch_factor(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  const float factor = read_float(entry);
  vars.batch_factor = factor;
  // Computed from the band's N here, not from the model's n; derive_counts keeps this value unless
  // it is 0 or below 100. Example: factor 0.5 with N 1024 gives 512.
  vars.batch_cycles = cycles_from_factor(factor, N);
}

void apply_search_cycles(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  int batch = 0, annealing = 0;
  parse_param(entry, batch, annealing);
  // These are direct counts; a 0 here leaves the count to derive_counts, which then uses the
  // factors.
  vars.batch_cycles = batch;
  vars.annealing_cycles = annealing;
}

void apply_search_cycles_factor(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  float batch = 0, annealing = 0;
  parse_param(entry, batch, annealing);
  // Only the factors change: cycle counts already set by another key, such as search_cycles or
  // batch_factor, take precedence in derive_counts.
  vars.batch_factor = batch;
  vars.annealing_factor = annealing;
}

void apply_fix_algorithm(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  // "*" (the last entry) marks outside solutions and is never a choice.
  const int8_t index = prefix_match(algorithm_names, ALGORITHM_COUNT - 1, entry.second);
  if (index < 0) error_exit("Algorithm [" + entry.second + "] not found.");
  vars.fix_algorithm = index;
}

void apply_fix_instance(GLOBAL_VARS& vars, GPU_PARAMS&, const ParamEntry& entry) {
  // The last instance name is likewise left out of the search.
  const int8_t index = prefix_match(instance_names, INSTANCE_COUNT - 1, entry.second);
  if (index < 0) error_exit("Instance [" + entry.second + "] not found.");
  vars.fix_instance = index;
}

void apply_tabu_cycles(GLOBAL_VARS&, GPU_PARAMS& gp, const ParamEntry& entry) {
  const int value = read_int(entry);
  // The unsigned cast turns negatives into large values, so one test refuses both ends: -1 becomes
  // 4294967295.
  if (static_cast<unsigned int>(value) > 255) error_exit("tabu_cycles must range from 0 to 255.");
  gp.tabu_cycles = value;
}

struct Key {
  const char* name;
  Apply apply;
};

// Looked up linearly by exact name. arithmetic_bits is accepted and its value is never read,
// exp_popcount is checked as an int and dropped, and hash_table is true for any nonzero int.
// restart_duration and restart_nobest both write restart_t0, so among several such keys the one
// later in map order decides it.
const Key keys[] = {
    {"gpus", apply_gpus},
    {"verbose", [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.verbose); }},
    {"time_limit",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.time_limit); }},
    {"target_energy",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.target_energy); }},
    {"arithmetic_bits", [](GLOBAL_VARS&, GPU_PARAMS&, const ParamEntry&) {}},
    {"blocks_per_island", apply_blocks_per_island},
    {"islands_per_gpu", apply_islands_per_gpu},
    {"pool_size", apply_pool_size},
    {"best_priority",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.best_priority); }},
    {"trial_limit", apply_trial_limit},
    {"expected_energy",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) {
       // Only the text's length is kept, as energy_width; the value itself is not parsed.
       v.energy_width = static_cast<int32_t>(e.second.size());
     }},
    {"annealing_factor",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { v.annealing_factor = read_float(e); }},
    {"batch_factor", apply_batch_factor},
    {"search_cycles", apply_search_cycles},
    {"search_cycles_factor", apply_search_cycles_factor},
    {"restart_t0",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.restart_t0); }},
    {"restart_b",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.restart_b); }},
    {"restart_duration",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) {
       parse_param(e, v.restart_t0, v.restart_b);
     }},
    {"restart_nobest",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) {
       parse_param(e, v.restart_t0, v.restart_nobest);
     }},
    {"log", [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.log); }},
    {"solution_proximity",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) {
       parse_param(e, v.solution_proximity);
     }},
    {"inst_zero",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.inst_zero); }},
    {"inst_one",
     [](GLOBAL_VARS& v, GPU_PARAMS&, const ParamEntry& e) { parse_param(e, v.inst_one); }},
    {"exp_popcount", [](GLOBAL_VARS&, GPU_PARAMS&, const ParamEntry& e) { read_int(e); }},
    {"fix_algorithm", apply_fix_algorithm},
    {"fix_instance", apply_fix_instance},
    {"tabu_cycles", apply_tabu_cycles},
    {"hash_table",
     [](GLOBAL_VARS&, GPU_PARAMS& gp, const ParamEntry& e) { gp.hash_table = read_int(e) != 0; }},
};

void apply_entry(GLOBAL_VARS& vars, GPU_PARAMS& gp, const ParamEntry& entry) {
  for (const Key& key : keys) {
    if (entry.first == key.name) {
      key.apply(vars, gp, entry);
      return;
    }
  }
  // The match is exact and case-sensitive; a key not in the table ends the process.
  error_exit("Parameter key not found : \"" + entry.first + "\"");
}

// The start solution's "bound" raises the target energy to at least its value.
void apply_bound(GLOBAL_VARS& vars) {
  // Skipped when there is no start record or it has no "bound" attribute.
  if (vars.start == nullptr) return;
  auto found = vars.start->attrs.find("bound");
  if (found == vars.start->attrs.end()) return;
  const std::string& text = found->second;
  char* end = nullptr;
  errno = 0;
  const long long bound = std::strtoll(text.c_str(), &end, 10);
  // Only text with no digits and out-of-range values are refused; text after the number is not
  // checked.
  if (end == text.c_str() || errno == ERANGE) {
    error_exit("bound [" + text + "] of the start solution must be a 64-bit integer.");
  }
  // Runs after every key, so the bound overrides a lower target_energy whatever the key order; a
  // higher target stays.
  if (bound > vars.target_energy) vars.target_energy = bound;
}

// The solution shown to the handler must have the model's size.
void bind_callback(GLOBAL_VARS& vars) {
  vars.callback = vars.param->callback;
  if (vars.callback == nullptr) return;
  vexa::Sol& shown = vars.callback->impl->shown;
  // A missing shown solution, or one of another size, is replaced by a fresh one of vars.n
  // variables.
  if (shown.impl == nullptr || shown.impl->n != vars.n) shown = vexa::Sol(vars.n);
}

void derive_counts(GLOBAL_VARS& vars) {
  // A zero count means none was given directly, so it is derived from the factor and the model's
  // n.
  if (vars.annealing_cycles == 0) {
    vars.annealing_cycles = cycles_from_factor(vars.annealing_factor, vars.n);
  }
  // Floors: at least 20 annealing and 100 batch cycles, applied alike to direct, factor-based and
  // derived counts.
  if (vars.annealing_cycles < 20) vars.annealing_cycles = 20;
  if (vars.batch_cycles == 0) vars.batch_cycles = cycles_from_factor(vars.batch_factor, vars.n);
  if (vars.batch_cycles < 100) vars.batch_cycles = 100;
  // A negative proximity becomes 1 percent of n, truncated: n 1500 gives 15, and n 99 gives 0.
  if (vars.solution_proximity < 0) vars.solution_proximity = vars.n / 100;
}

}  // namespace set_param_impl

void set_param(GLOBAL_VARS& vars, GPU_PARAMS& gp) {
  // Order matters: every key comes first, then the bound (which reads target_energy), then the
  // callback (which needs vars.n), and last the derived counts, which need the final factors and
  // cycle values.
  for (const ParamEntry& entry : vars.param->params) set_param_impl::apply_entry(vars, gp, entry);
  set_param_impl::apply_bound(vars);
  set_param_impl::bind_callback(vars);
  set_param_impl::derive_counts(vars);
}

}  // namespace BAND_NS
