/*
 * Keeps the bands in a static vector built on first use. register_band appends to it, and
 * find_band and bands read it without a lock, so every registration has to finish before the first
 * lookup.
 */
#include "qubo_multi.h"

#include <cstdio>
#include <cstdlib>

namespace qubo_multi {

namespace {

// Created on first use (thread-safe), destroyed at process exit.
std::vector<Band>& registry() {
  static std::vector<Band> entries;
  return entries;
}

}  // namespace

void register_band(int size, SolveFunc solve, PrepareFunc prepare, ReleaseFunc release) {
  registry().push_back(Band{size, solve, prepare, release});
}

const Band& find_band(int n) {
  const Band* kept = nullptr;
  for (const Band& band : registry()) {
    // Example: with bands 1024, 2048 and 4096 and n 1500, 2048 is kept; the strict < keeps the
    // first of equal sizes.
    if (band.size < n) continue;
    if (kept == nullptr || band.size < kept->size) kept = &band;
  }
  if (kept == nullptr) {
    std::fprintf(stderr,
                 "Error: QUBO problem bit (%d) exceeds the largest band of this multi-size "
                 "solver\n",
                 n);
    std::fflush(stderr);
    std::exit(1);
  }
  return *kept;
}

const std::vector<Band>& bands() { return registry(); }

}  // namespace qubo_multi
