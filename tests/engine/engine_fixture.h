// Helpers of the engine tests: exact-text regexes, models with known weights, the
// brute-force energy, and a band's page-locked weight matrix.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include <cuda_runtime.h>

#include "engine/records/wmat.h"
#include "frontend/vexa.h"
#include "frontend/vexa_records.h"

namespace engine_test {

// The CPU device's stream threads outlive the tests that start them: a forked death-test
// child would inherit a half-copied process, so every child starts afresh.
struct ThreadsafeDeathTests : ::testing::Environment {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
inline ::testing::Environment* const threadsafe_death_tests =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

// A regex that matches text exactly (as the whole standard error).
inline std::string exact(const std::string& text) {
  std::string regex = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) regex += '\\';
    regex += c;
  }
  return regex + "$";
}

// The line "Error: <message>" that error_exit writes, as an exact regex.
inline std::string error_text(const std::string& message) {
  return exact("Error: " + message + "\n");
}

// A model whose weights are drawn from [lo, hi] by rng (symmetric, diagonal included).
inline vexa::Model random_model(int n, int bits, int64_t lo, int64_t hi, std::mt19937_64& rng) {
  vexa::Model model(n, bits);
  std::uniform_int_distribution<int64_t> weight(lo, hi);
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) model.set(i, j, weight(rng));
  }
  return model;
}

// Energy of x straight from the model: W(i, j) over all set pairs i <= j.
inline int64_t brute_energy(const vexa::Model& model, const uint64_t* bits, int n) {
  auto bit = [bits](int k) { return (bits[k / 64] >> (k % 64)) & 1; };
  int64_t energy = 0;
  for (int i = 0; i < n; ++i) {
    if (!bit(i)) continue;
    for (int j = i; j < n; ++j) {
      if (bit(j)) energy += model.get(i, j);
    }
  }
  return energy;
}

}  // namespace engine_test

namespace BAND_NS {

// A page-locked WMAT loaded from the model, released with WMAT::operator delete.
struct WmatDelete {
  void operator()(WMAT* w) const { delete w; }
};
using WmatPtr = std::unique_ptr<WMAT, WmatDelete>;

inline WmatPtr load_wmat(const vexa::Model& model) {
  void* block = nullptr;
  EXPECT_EQ(cudaMallocHost(&block, sizeof(WMAT)), cudaSuccess);
  WMAT* w = static_cast<WMAT*>(block);
  w->n = model.impl->n;
  w->load(*model.impl);
  return WmatPtr(w);
}

}  // namespace BAND_NS
