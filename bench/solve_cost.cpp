// The fixed cost of a solve: the same small model solved many times in one process through the
// public API, with a hand-out limit so that the search itself is short. Prints the wall clock,
// user and system time per solve, the first solve (which also opens the engine) apart.
// Usage: solve_cost [n] [solves] [trial_limit] [density]   (defaults 64 500 5 0.5)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "vexa.h"

namespace {

struct Times {
  double wall, user, sys;  // seconds
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

Times now() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return Times{wall, seconds(u.ru_utime), seconds(u.ru_stime)};
}

vexa::Model random_model(int n, double density) {
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<int> weight(-100, 100);
  std::bernoulli_distribution present(density);
  vexa::Model model(n, 8);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      if (i == j || present(rng)) model.set(i, j, weight(rng));
  return model;
}

void print(const char* what, int solves, const Times& a, const Times& b) {
  std::printf("%-6s %5d solves: %8.3f ms wall, %8.3f ms user, %8.3f ms system per solve\n", what,
              solves, (b.wall - a.wall) * 1e3 / solves, (b.user - a.user) * 1e3 / solves,
              (b.sys - a.sys) * 1e3 / solves);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 64;
  const int solves = argc > 2 ? std::atoi(argv[2]) : 500;
  const std::string trials = argc > 3 ? argv[3] : "5";
  const double density = argc > 4 ? std::atof(argv[4]) : 0.5;
  if (n <= 0 || solves <= 0) {
    std::fprintf(stderr, "usage: solve_cost [n] [solves] [trial_limit] [density]\n");
    return 2;
  }
  const vexa::Model model = random_model(n, density);
  vexa::Solver solver(false);
  vexa::Param param;
  param.set("trial_limit", trials);
  std::printf("n=%d trial_limit=%s density=%.2f\n", n, trials.c_str(), density);
  const Times start = now();
  vexa::Sol first = solver(model, param);
  const Times warm = now();
  print("first", 1, start, warm);
  long long energy_sum = 0;
  for (int k = 0; k < solves; ++k) energy_sum += std::stoll(solver(model, param).get("energy"));
  print("next", solves, warm, now());
  std::printf("mean energy %.1f\n", double(energy_sum) / solves);
  return 0;
}
