// The memory a process keeps after Solver::release: each round solves one random model in each
// of ten bands spread over the engine's sizes, with a short hand-out limit, then calls release.
// Prints the process's resident memory after each round's release, and the first and last.
// Usage: release_memory [rounds] [trial_limit]   (defaults 12 5)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "vexa.h"

namespace {

constexpr int kSizes[] = {60, 200, 500, 1000, 2000, 3000, 4096, 6000, 10000, 16000};

// Resident memory of this process in MB, from VmRSS of /proc/self/status; -1 when unread.
double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return -1.0;
}

// Every diagonal weight and about 200 couplings per row (most pairs below n = 400); the same
// model for the same n in every round.
vexa::Model random_model(int n) {
  std::mt19937_64 rng(static_cast<uint64_t>(n));
  std::uniform_int_distribution<int> weight(-100, 100);
  std::uniform_int_distribution<int> column(0, n - 1);
  const int per_row = n < 400 ? n / 2 : 100;
  vexa::Model model(n, 8);
  for (int i = 0; i < n; ++i) {
    model.set(i, i, weight(rng));
    for (int k = 0; k < per_row; ++k) model.set(i, column(rng), weight(rng));
  }
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 12;
  const std::string trials = argc > 2 ? argv[2] : "5";
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: release_memory [rounds] [trial_limit]\n");
    return 2;
  }
  vexa::Solver solver(false);
  vexa::Param param;
  param.set("trial_limit", trials);
  std::printf("%d rounds of %zu bands, trial_limit=%s; resident memory after each release\n",
              rounds, sizeof(kSizes) / sizeof(kSizes[0]), trials.c_str());
  std::printf("before   %8.1f MB\n", resident_mb());
  double first = 0.0, last = 0.0;
  for (int round = 1; round <= rounds; ++round) {
    for (int n : kSizes) {
      const vexa::Model model = random_model(n);
      solver(model, param);
    }
    solver.release();
    last = resident_mb();
    if (round == 1) first = last;
    std::printf("round %2d %8.1f MB\n", round, last);
    std::fflush(stdout);
  }
  std::printf("first round %.1f MB, last round %.1f MB\n", first, last);
  return 0;
}
