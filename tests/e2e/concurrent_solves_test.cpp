// Several threads of one program calling the solver at once, and a callback handler that
// calls the solver for its own solve's band: calls of one band run one at a time and calls of
// different bands side by side, every result is correct, and a call that would wait for
// itself ends the process with a message.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e_models.h"

namespace {

struct Outcome {
  int64_t energy = 0;      // the result's "energy"
  int64_t recomputed = 0;  // the energy of its bits
  int64_t minimum = 0;     // by brute force, for models of at most 20 variables
};

// One thread's calls: its own model of n variables, prepared first when asked, solved, then
// released when asked (release reaches every band).
Outcome solve_in_thread(int n, uint64_t seed, bool prepare, bool release) {
  const vexa::Model model = e2e::random_model(n, 16, e2e::Signs::Mixed, 1000, seed);
  vexa::Solver solver(false);
  vexa::Param param;
  param.set("trial_limit", "1500");
  if (prepare) solver.prepare(model, param);
  const vexa::Sol sol = solver(model, param);
  if (release) solver.release();
  const int64_t energy = e2e::energy_attr(sol);
  return {energy, e2e::energy_of(model, sol, n),
          n <= 20 ? e2e::brute_force_minimum(model, n) : energy};
}

TEST(ConcurrentSolves, ThreadsCallingAtOnceAllGetCorrectResults) {
  const struct {
    const char* what;
    std::vector<int> sizes;  // one thread per model size
  } cases[] = {
      {"two threads, one band", {12, 13}},
      {"four threads, one band", {12, 13, 14, 15}},
      {"four threads, two bands", {16, 17, 100, 150}},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < (e2e::SANITIZED ? 1 : 3); ++round) {
      const uint64_t seed = 1000 * c.sizes.size() + 100 * c.sizes.back() + 10 * round;
      SCOPED_TRACE(std::string(c.what) + ", model seeds from " + std::to_string(seed));
      const int threads = static_cast<int>(c.sizes.size());
      std::vector<Outcome> outcomes(threads);
      std::vector<std::thread> workers;
      for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&outcomes, &c, t, threads, seed] {
          outcomes[t] = solve_in_thread(c.sizes[t], seed + t, t % 2 == 0, t == threads - 1);
        });
      }
      for (std::thread& w : workers) w.join();
      for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(outcomes[t].energy, outcomes[t].recomputed);
        EXPECT_EQ(outcomes[t].energy, outcomes[t].minimum);
      }
    }
  }
}

// In its handler for `event`, calls the solver's `call` for the model being solved.
class CallsItsOwnBand : public vexa::Callback {
 public:
  CallsItsOwnBand(const vexa::Model& model, std::string event, std::string call)
      : model_(model), event_(std::move(event)), call_(std::move(call)) {}
  void callback(const std::string& event) override {
    if (event != event_) return;
    vexa::Solver solver(false);
    vexa::Param param;
    param.set("trial_limit", "10");
    if (call_ == "solve") solver(model_, param);
    if (call_ == "prepare") solver.prepare(model_, param);
    if (call_ == "release") solver.release();
  }

 private:
  const vexa::Model& model_;
  std::string event_;
  std::string call_;
};

TEST(ConcurrentSolvesDeathTest, HandlerCallingItsOwnBandEndsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr struct {
    const char* event;  // "init" runs on the caller's thread, "new" on an island thread
    const char* call;
  } cases[] = {{"init", "solve"}, {"new", "solve"}, {"init", "prepare"}, {"new", "release"}};
  const vexa::Model model = e2e::random_model(16, 16, e2e::Signs::Mixed, 1000, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.call);
    EXPECT_EXIT(
        {
          CallsItsOwnBand handler(model, c.event, c.call);
          handler.set("new");
          // No limit that could end an island thread before the call: ThreadSanitizer reports
          // a thread that ended unjoined when the process exits.
          vexa::Param param;
          param.set("time_limit", "30");
          param.set(handler);
          vexa::Solver(false)(model, param);
        },
        ::testing::ExitedWithCode(1),
        "^Error: A callback handler must not call the solver for a model of its own solve's "
        "band \\(64\\): the call would wait for that solve to end\\.\n$");
  }
}

}  // namespace
