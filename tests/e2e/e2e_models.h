// Random QUBO models for the end-to-end tests, their energies and brute-force minima.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frontend/vexa.h"
#include "tests/common/build_kind.h"

namespace e2e {

// Under the sanitizers, which slow every solve about tenfold, a test that repeats one check on
// other random models makes one round: a sanitizer checks the code that runs, and one round
// runs all of it.
using build_kind::SANITIZED;

// On the SIMT build's slow device one hand-out of a block takes from a twentieth of a second
// of a core (the band of 64) to seconds. A solve ends only once every block has answered its
// last hand-out, so the default grid (1024 threads per multiprocessor, as many multiprocessors
// as the host has hardware threads) makes every solve cost seconds of every core. There the
// tests solve smaller models with fewer hand-outs on a grid of few blocks (unless the grid is
// what they check), and give the slow device's reactions more time.
using build_kind::SLOW_DEVICE;

// A model size: fast variables, or slow on the slow device.
inline constexpr int model_size(int fast, int slow) { return SLOW_DEVICE ? slow : fast; }

// A hand-out budget (trial_limit), cut to at most slow on the slow device.
inline std::string hand_outs(int64_t fast, int64_t slow) {
  return std::to_string(SLOW_DEVICE && fast > slow ? slow : fast);
}

// On the slow device: a grid of one block per island (of the default five), where each block
// has a larger share of the cores, results come within a fraction of a second and the last
// hand-outs of a solve are few. Several blocks per island: device_sets_test.cpp.
inline void few_blocks(vexa::Param& param) {
  if (SLOW_DEVICE) param.set("blocks_per_island", "1");
}

// A bound of seconds, widened on the slow device, whose blocks each get a small share of the
// cores and look at the kernel's deadline only every few hundred flips.
inline constexpr double seconds_bound(double fast, double slow) {
  return SLOW_DEVICE ? slow : fast;
}

enum class Signs { Negative, Positive, Mixed };

inline const char* name(Signs s) {
  return s == Signs::Negative ? "negative" : s == Signs::Positive ? "positive" : "mixed";
}

// n variables at width bits, every weight drawn from [-magnitude, magnitude] with the sign
// rule applied; about `density` of the off-diagonal pairs are non-zero.
inline vexa::Model random_model(int n, int bits, Signs signs, int64_t magnitude, uint64_t seed,
                                double density = 0.5) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> weight(1, magnitude);
  std::bernoulli_distribution present(density);
  std::bernoulli_distribution negative(0.5);
  vexa::Model model(n, bits);
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      if (i != j && !present(rng)) continue;
      int64_t w = weight(rng);
      if (signs == Signs::Negative || (signs == Signs::Mixed && negative(rng))) w = -w;
      model.set(i, j, w);
    }
  }
  return model;
}

// Sum of W(i,j) x_i x_j over i <= j.
inline int64_t energy_of(const vexa::Model& model, const vexa::Sol& sol, int n) {
  int64_t e = 0;
  for (int i = 0; i < n; ++i) {
    if (!sol.get(i)) continue;
    for (int j = i; j < n; ++j)
      if (sol.get(j)) e += model.get(i, j);
  }
  return e;
}

// Minimum energy over all 2^n vectors (n <= 24), visited in Gray-code order.
inline int64_t brute_force_minimum(const vexa::Model& model, int n) {
  std::vector<int64_t> w(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) w[static_cast<size_t>(i) * n + j] = model.get(i, j);
  std::vector<int> x(n, 0);
  // field[k] = sum over j != k of W(k,j) x_j
  std::vector<int64_t> field(n, 0);
  int64_t e = 0, best = 0;
  for (uint64_t step = 1; step < (uint64_t{1} << n); ++step) {
    const int k = __builtin_ctzll(step);
    const int64_t gain = w[static_cast<size_t>(k) * n + k] + field[k];
    const int sign = x[k] ? -1 : 1;
    e += sign * gain;
    x[k] ^= 1;
    for (int j = 0; j < n; ++j)
      if (j != k) field[j] += sign * w[static_cast<size_t>(j) * n + k];
    if (e < best) best = e;
  }
  return best;
}

// parts x part_n variables in parts with no weight between them, part p drawn as
// random_model(part_n, 16, Mixed, 1000, seed + p, density) (part_n <= 24), so that the minimum
// is the sum of the parts' brute-force minima, stored in *minimum. Variable k belongs to part
// k mod parts, so that every GPU thread's positions hold variables of several parts.
inline vexa::Model independent_parts(int parts, int part_n, uint64_t seed, double density,
                                     int64_t* minimum) {
  vexa::Model model(parts * part_n, 16);
  *minimum = 0;
  for (int p = 0; p < parts; ++p) {
    const vexa::Model part = random_model(part_n, 16, Signs::Mixed, 1000, seed + p, density);
    *minimum += brute_force_minimum(part, part_n);
    for (int i = 0; i < part_n; ++i)
      for (int j = i; j < part_n; ++j)
        if (part.get(i, j) != 0) model.set(i * parts + p, j * parts + p, part.get(i, j));
  }
  return model;
}

inline int64_t energy_attr(const vexa::Sol& sol) { return std::stoll(sol.get("energy")); }

}  // namespace e2e
