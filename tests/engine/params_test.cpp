// Solve parameters: every key, the value syntax, the pair forms, the name tables' prefix
// matching, the derived counts, the start solution's "bound" and the callback binding.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

#include "engine/params/params.h"
#include "engine/solve/global_vars.h"
#include "engine_fixture.h"

namespace BAND_NS {
namespace {

// The model size of these cases: below N, so that N-based and n-based counts differ.
constexpr int n_vars = N >= 1024 ? 700 : 50;

// One set_param run over a parameter map, with two devices available.
struct ParamRun {
  // A model and an output solution of n_vars variables with an empty parameter map, so each run
  // starts from the defaults until a case sets keys.
  ParamRun() : model(n_vars, 8), out(n_vars) {}
  // A fresh GLOBAL_VARS is made on every call, so set_param reads the current map; the start
  // solution's impl is passed only when one is given.
  void run(const vexa::Sol* start = nullptr) {
    vars = std::make_unique<GLOBAL_VARS>(*out.impl, *model.impl, *param.impl,
                                         start != nullptr ? start->impl.get() : nullptr);
    // With two devices the gpus check accepts 1 and 2 and refuses 0, negatives and 3, as the
    // messages in the cases show.
    vars->available_gpus = 2;
    set_param(*vars, gp);
  }
  vexa::Model model;
  vexa::Param param;
  vexa::Sol out;
  GPU_PARAMS gp;
  // Built in run, after the case has set its parameters, and kept for the checks that follow.
  std::unique_ptr<GLOBAL_VARS> vars;
};

using Check = void (*)(const GLOBAL_VARS& v, const GPU_PARAMS& gp);

// A case is accepted when message is null, and check then inspects the result; otherwise set_param
// must end the process with exactly that message. Names match by prefix and case: fix_algorithm
// "Pos" gives 1 and the empty string 0, "maxmin" is refused, and fix_instance refuses a leading
// space.
struct ParamCase {
  const char* key;
  const char* value;
  Check check;          // for accepted values
  const char* message;  // for refused values: the whole error_exit message
};

// Shared by every gpus value that is not a plain integer: digits followed by whitespace and more
// text read as that integer, but text attached to the digits, blanks only and a value past the
// 64-bit range are refused.
const char* const wrong_gpus = "wrong parameter [gpus].";

// Integers that fit the input but not the field wrap: verbose 65537 is 65537 - 65536 = 1,
// time_limit -1 is 2^32 - 1 = 4294967295, and solution_proximity 4294967301 is 4294967301 - 2^32 =
// 5, while a negative proximity gives n_vars / 100. A value past the int64 range is refused. Any
// expected_energy text leaves energy_width at 4, and arithmetic_bits leaves target_energy at its
// default.
const ParamCase cases[] = {
    {"gpus", "2", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.gpus, 2); }, nullptr},
    {"gpus", "2 and more", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.gpus, 2); },
     nullptr},
    {"gpus", "\t\r\n1", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.gpus, 1); },
     nullptr},
    {"gpus", "0", nullptr, "gpus(0) is wrong (vailable gpus(2))"},
    {"gpus", "-1", nullptr, "gpus(-1) is wrong (vailable gpus(2))"},
    {"gpus", "3", nullptr, "gpus(3) is wrong (vailable gpus(2))"},
    {"gpus", "2x", nullptr, wrong_gpus},
    {"gpus", "", nullptr, wrong_gpus},
    {"gpus", " \t ", nullptr, wrong_gpus},
    {"gpus", "0x1", nullptr, wrong_gpus},
    {"gpus", "1\x01", nullptr, wrong_gpus},
    {"gpus", "99999999999999999999", nullptr, wrong_gpus},
    {"verbose", "65537", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.verbose, 1); },
     nullptr},
    {"time_limit", "-1",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.time_limit, 4294967295u); },
     nullptr},
    {"time_limit", "+10",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.time_limit, 10u); }, nullptr},
    {"target_energy", "-9223372036854775807",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.target_energy, -INT64_MAX); },
     nullptr},
    {"target_energy", "9223372036854775808", nullptr, "wrong parameter [target_energy]."},
    {"arithmetic_bits", "anything at all",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.target_energy, INT64_MIN); },
     nullptr},
    {"blocks_per_island", "10",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.blocks_per_island, 10); }, nullptr},
    {"blocks_per_island", "-1", nullptr, "blocks_per_island must be at least 0."},
    {"islands_per_gpu", "255",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.islands_per_gpu, 255); }, nullptr},
    {"islands_per_gpu", "256", nullptr, "islands_per_gpu must range from 0 to 255."},
    {"islands_per_gpu", "-2", nullptr, "islands_per_gpu must range from 0 to 255."},
    {"pool_size", "2", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.pool_size, 2); },
     nullptr},
    {"pool_size", "1", nullptr, "pool_size must be at least 2."},
    {"best_priority", "-4",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.best_priority, -4); }, nullptr},
    {"trial_limit", "1000000000000",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.trial_limit, 1000000000000); },
     nullptr},
    {"trial_limit", "0",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.trial_limit, 0); }, nullptr},
    {"trial_limit", "-1", nullptr, "trial_limit must be at least 0."},
    {"trial_limit", "-9223372036854775808", nullptr, "trial_limit must be at least 0."},
    {"trial_limit", "9223372036854775808", nullptr, "wrong parameter [trial_limit]."},
    {"expected_energy", "-123",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.energy_width, 4); }, nullptr},
    {"expected_energy", " ab ",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.energy_width, 4); }, nullptr},
    {"annealing_factor", "0.5",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) {
       EXPECT_EQ(v.annealing_factor, 0.5f);
       // The annealing count is taken from n_vars: half of 700 is 350, half of 50 is 25, both
       // above the floor of 20.
       EXPECT_EQ(v.annealing_cycles, std::max(20, n_vars / 2));
     },
     nullptr},
    {"annealing_factor", "1e-400", nullptr, "wrong parameter [annealing_factor]."},
    {"annealing_factor", "1.5x", nullptr, "wrong parameter [annealing_factor]."},
    {"batch_factor", "0.5",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) {
       EXPECT_EQ(v.batch_factor, 0.5f);
       EXPECT_EQ(v.batch_cycles, std::max(100, N / 2));  // the band's N, not n
     },
     nullptr},
    {"search_cycles", "500 5 9",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) {
       // The first count becomes batch_cycles as given; the refusals below show that one count
       // alone or a non-numeric second token is not enough.
       EXPECT_EQ(v.batch_cycles, 500);
       // The second count of 5 comes out as 20, the same floor the derived annealing count keeps,
       // and the trailing 9 causes no refusal.
       EXPECT_EQ(v.annealing_cycles, 20);
     },
     nullptr},
    {"search_cycles", "500", nullptr, "wrong parameter [search_cycles]."},
    {"search_cycles", "500 x", nullptr, "wrong parameter [search_cycles]."},
    {"search_cycles_factor", " 2\t0.25 ",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) {
       EXPECT_EQ(v.batch_factor, 2.0f);
       EXPECT_EQ(v.annealing_factor, 0.25f);
       // Unlike batch_factor alone, this key's count is derived from n_vars: 2 * 700 = 1400, or 2
       // * 50 = 100, which equals the floor.
       EXPECT_EQ(v.batch_cycles, std::max(100, 2 * n_vars));
     },
     nullptr},
    {"restart_t0", "0.5",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.restart_t0, 0.5f); }, nullptr},
    {"restart_b", "3", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.restart_b, 3.0f); },
     nullptr},
    {"restart_duration", "2 4",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) {
       // One key sets both values, the first token into restart_t0 and the second into restart_b.
       EXPECT_EQ(v.restart_t0, 2.0f);
       EXPECT_EQ(v.restart_b, 4.0f);
     },
     nullptr},
    {"restart_nobest", "2 0.5",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) {
       // The first token goes to restart_t0 here too, which is why a single token is refused in
       // the next case.
       EXPECT_EQ(v.restart_t0, 2.0f);
       EXPECT_EQ(v.restart_nobest, 0.5f);
     },
     nullptr},
    {"restart_nobest", "0.5", nullptr, "wrong parameter [restart_nobest]."},
    // Beyond the float range a value becomes an infinity; one that rounds to the largest float
    // keeps it.
    {"restart_nobest", "1 1e300",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.restart_nobest, INFINITY); },
     nullptr},
    {"restart_b", "-1e39",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.restart_b, -INFINITY); }, nullptr},
    {"restart_b", "3.4028235e38",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.restart_b, FLT_MAX); }, nullptr},
    {"restart_b", "-3.4028236e38",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.restart_b, -INFINITY); }, nullptr},
    {"restart_t0", "nan",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_TRUE(std::isnan(v.restart_t0)); },
     nullptr},
    {"search_cycles_factor", "1e300 -1e300",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) {
       EXPECT_EQ(v.batch_factor, INFINITY);
       EXPECT_EQ(v.annealing_factor, -INFINITY);
       // An infinite batch factor saturates the count at INT32_MAX, and a negative infinite
       // annealing factor leaves its count at the floor of 20.
       EXPECT_EQ(v.batch_cycles, INT32_MAX);
       EXPECT_EQ(v.annealing_cycles, 20);
     },
     nullptr},
    {"log", "true", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_TRUE(v.log); }, nullptr},
    {"log", "1", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_TRUE(v.log); }, nullptr},
    {"log", "false", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_FALSE(v.log); }, nullptr},
    {"log", "TRUE", nullptr, "wrong parameter [log]."},
    {"log", "yes", nullptr, "wrong parameter [log]."},
    {"solution_proximity", "4294967301",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.solution_proximity, 5); }, nullptr},
    {"solution_proximity", "-1",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.solution_proximity, n_vars / 100); },
     nullptr},
    {"inst_zero", "4", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.inst_zero, 4); },
     nullptr},
    {"inst_one", "5", [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.inst_one, 5); },
     nullptr},
    {"exp_popcount", "7", [](const GLOBAL_VARS&, const GPU_PARAMS&) {}, nullptr},
    {"exp_popcount", "seven", nullptr, "wrong parameter [exp_popcount]."},
    {"fix_algorithm", "Pos",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.fix_algorithm, 1); }, nullptr},
    {"fix_algorithm", "",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.fix_algorithm, 0); }, nullptr},
    {"fix_algorithm", "TwoNeighbor",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.fix_algorithm, 4); }, nullptr},
    {"fix_algorithm", "*", nullptr, "Algorithm [*] not found."},
    {"fix_algorithm", "maxmin", nullptr, "Algorithm [maxmin] not found."},
    {"fix_instance", "X",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.fix_instance, 4); }, nullptr},
    {"fix_instance", "AllBest",
     [](const GLOBAL_VARS& v, const GPU_PARAMS&) { EXPECT_EQ(v.fix_instance, 9); }, nullptr},
    {"fix_instance", " Zero", nullptr, "Instance [ Zero] not found."},
    {"fix_instance", "*", nullptr, "Instance [*] not found."},
    {"tabu_cycles", "255",
     [](const GLOBAL_VARS&, const GPU_PARAMS& gp) { EXPECT_EQ(gp.tabu_cycles, 255); }, nullptr},
    {"tabu_cycles", "256", nullptr, "tabu_cycles must range from 0 to 255."},
    {"tabu_cycles", "-1", nullptr, "tabu_cycles must range from 0 to 255."},
    {"hash_table", "5", [](const GLOBAL_VARS&, const GPU_PARAMS& gp) { EXPECT_TRUE(gp.hash_table); },
     nullptr},
    {"hash_table", "0",
     [](const GLOBAL_VARS&, const GPU_PARAMS& gp) { EXPECT_FALSE(gp.hash_table); }, nullptr},
    {"hash_table", "true", nullptr, "wrong parameter [hash_table]."},
    {"GPUS", "1", nullptr, "Parameter key not found : \"GPUS\""},
};

// The refused values first: a death test's child process runs the test from its start up to
// its own case, and would otherwise repeat every accepted case before it.
TEST(SetParam, AppliesOrRefusesEveryKey) {
  for (bool refused : {true, false}) {
    for (const ParamCase& c : cases) {
      // A case is refused exactly when it carries a message, so each pass keeps only its own kind.
      if ((c.message != nullptr) != refused) continue;
      SCOPED_TRACE(testing::Message() << c.key << " = [" << c.value << "]");
      // A new run per case, so no earlier case's parameters or GLOBAL_VARS carry over.
      ParamRun run;
      run.param.set(c.key, c.value);
      if (refused) {
        EXPECT_EXIT(run.run(), ::testing::ExitedWithCode(1), engine_test::error_text(c.message));
      } else {
        run.run();
        c.check(*run.vars, run.gp);
      }
    }
  }
}

TEST(SetParam, DefaultsWithoutKeys) {
  ParamRun run;
  run.run();
  const GLOBAL_VARS& v = *run.vars;
  EXPECT_EQ(v.gpus, 0);
  // The counts derive from n_vars: batch is 700, or 100 on the floor for 50; annealing is a fifth,
  // 140 for 700 and the floor of 20 for 50; proximity is 7 or 0.
  EXPECT_EQ(v.batch_cycles, std::max(100, n_vars));
  EXPECT_EQ(v.annealing_cycles, std::max(20, static_cast<int>(n_vars * 0.2f)));
  EXPECT_EQ(v.solution_proximity, n_vars / 100);
  EXPECT_EQ(v.target_energy, INT64_MIN);
  EXPECT_EQ(v.pool_size, 100);
  // -1 leaves the choice open; 0 is a real entry, as fix_algorithm "" shows.
  EXPECT_EQ(v.fix_algorithm, -1);
  EXPECT_EQ(v.fix_instance, -1);
  EXPECT_EQ(run.gp.tabu_cycles, 8);
  EXPECT_TRUE(run.gp.hash_table);
  EXPECT_EQ(v.callback, nullptr);
  // Fields without a key keep their initial values.
  EXPECT_EQ(v.n, n_vars);
  EXPECT_EQ(v.init_and_draws, 0);
  EXPECT_EQ(v.cross_draws, 1);
  EXPECT_FALSE(v.inst_flag);
  EXPECT_EQ(v.default_carveout, 0);
  EXPECT_EQ(v.restart_excluded, 0);
  EXPECT_EQ(v.status, 0);
  EXPECT_FALSE(v.killed);
}

// When two entries write one field, the one the map yields later wins.
TEST(SetParam, LaterVisitedEntryWinsAField) {
  ParamRun run;
  run.param.set("restart_t0", "3");
  run.param.set("restart_duration", "5 2");
  run.param.set("batch_factor", "4");
  run.param.set("search_cycles_factor", "8 1");
  std::string t0_last, factor_last;
  // Walks the map in its own order to learn which key of each pair set_param visits last, so the
  // test holds whatever order the container yields.
  for (const auto& entry : run.param.impl->params) {
    if (entry.first == "restart_t0" || entry.first == "restart_duration") t0_last = entry.first;
    if (entry.first == "batch_factor" || entry.first == "search_cycles_factor") {
      factor_last = entry.first;
    }
  }
  run.run();
  EXPECT_EQ(run.vars->restart_t0, t0_last == "restart_t0" ? 3.0f : 5.0f);
  EXPECT_EQ(run.vars->batch_factor, factor_last == "batch_factor" ? 4.0f : 8.0f);
  // Only "batch_factor" sets the count; "search_cycles_factor" leaves it to the derivation.
  EXPECT_EQ(run.vars->batch_cycles, 4 * N);
}

// The bound raises target_energy to the larger of the two: -100 over the default INT64_MIN, while
// -50 beats -100 and 12 beats -5. Only the leading integer after blanks is read, so " 12xyz" gives
// 12, and INT64_MIN is accepted.
TEST(SetParam, StartBoundRaisesTheTarget) {
  constexpr struct {
    const char* bound;
    const char* target;  // nullptr: no "target_energy"
    int64_t expected;
  } bounds[] = {{"-100", nullptr, -100}, {"-100", "-50", -50}, {"0", nullptr, 0},
                {" 12xyz", "-5", 12}, {"-9223372036854775808", nullptr, INT64_MIN}};
  for (const auto& c : bounds) {
    SCOPED_TRACE(c.bound);
    ParamRun run;
    if (c.target != nullptr) run.param.set("target_energy", c.target);
    vexa::Sol start(n_vars);
    start.set("bound", c.bound);
    run.run(&start);
    EXPECT_EQ(run.vars->target_energy, c.expected);
  }
  // A bound with no integer, an empty one or one past the int64 range ends the process with status
  // 1.
  for (const char* bound : {"abc", "", "9223372036854775808"}) {
    SCOPED_TRACE(bound);
    ParamRun run;
    vexa::Sol start(n_vars);
    start.set("bound", bound);
    EXPECT_EXIT(run.run(&start), ::testing::ExitedWithCode(1),
                engine_test::error_text(std::string("bound [") + bound +
                                       "] of the start solution must be a 64-bit integer."));
  }
}

// A callback that discards its text, so the binding can be checked without output.
struct Silent : vexa::Callback {
  void callback(const std::string&) override {}
};

TEST(SetParam, BindsTheCallbackWithAShownSolutionOfN) {
  for (int shown_n : {3, n_vars}) {
    SCOPED_TRACE(shown_n);
    Silent handler;
    handler.impl->shown = vexa::Sol(shown_n);
    // Kept to see afterwards whether set_param replaced the shown solution's impl.
    const vexa::Sol::Impl* before = handler.impl->shown.impl.get();
    ParamRun run;
    run.param.set(handler);
    run.run();
    EXPECT_EQ(run.vars->callback, &handler);
    EXPECT_EQ(handler.impl->shown.impl->n, n_vars);
    // The impl is replaced only when its size differs: with 3 variables a new one is made, with
    // n_vars the old one stays.
    EXPECT_EQ(handler.impl->shown.impl.get() == before, shown_n == n_vars);
  }
}

// Each call skips blanks, reads one token into the given type and moves pos past it.
TEST(ParseStringPos, ReadsTokensInTurn) {
  const std::string text = " 1.5\t-2 x ";
  size_t pos = 0;
  float f = 0;
  int i = 0;
  EXPECT_TRUE(parse_string_pos(text, pos, f));
  EXPECT_EQ(f, 1.5f);
  // One leading space plus the three characters of 1.5; the tab after it is left for the next
  // read.
  EXPECT_EQ(pos, 4u);
  EXPECT_TRUE(parse_string_pos(text, pos, i));
  EXPECT_EQ(i, -2);
  // The token x is not an int, so the read fails.
  EXPECT_FALSE(parse_string_pos(text, pos, i));
  EXPECT_FALSE(parse_string_pos(text, pos, i));  // past the end now
  pos = 0;
  // A string of blanks only holds no token, so even a float read fails.
  EXPECT_FALSE(parse_string_pos(std::string(" \n"), pos, f));
}

}  // namespace
}  // namespace BAND_NS
