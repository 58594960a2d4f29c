// The prepared-matrix cache's exact weight check against what it saves, for the band this
// program is built for: a random model of N variables is converted into a page-locked WMAT
// and uploaded to the CPU device (what a solve of a changed record pays), then the cached
// matrix is compared with the record (what a solve of an unchanged record pays instead).
// Prints the median of a few runs of each, in milliseconds. Usage: cache_check [bits] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <cuda_runtime.h>

#include "engine/matrix/wmat_compare.h"
#include "engine/records/wmat.h"
#include "frontend/vexa_records.h"

using namespace BAND_NS;

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double median_ms(int runs, F&& f) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

vexa::Model random_model(int n, int bits) {
  vexa::Model model(n, bits);
  std::mt19937_64 rng(1);
  const int64_t limit = bits == 8 ? 100 : 30000;
  std::uniform_int_distribution<int64_t> weight(-limit, limit);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) model.set(i, j, weight(rng));
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  const int bits = argc > 1 ? std::atoi(argv[1]) : 16;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const vexa::Model model = random_model(N, bits);
  const vexa::Model::Impl& record = *model.impl;

  WMAT* host = nullptr;
  const double convert = median_ms(runs, [&] {
    if (host != nullptr) delete host;
    host = WMAT::build(record);
  });
  void* device = nullptr;
  if (cudaMalloc(&device, sizeof(WMAT)) != cudaSuccess) {
    std::fprintf(stderr, "no device memory for the upload\n");
    return 1;
  }
  const double upload = median_ms(runs, [&] {
    cudaMemcpy(device, host, sizeof(WMAT), cudaMemcpyHostToDevice);
  });
  std::printf("N=%d %d-bit model: conversion %.1f ms, upload %.1f ms (one GPU), together %.1f ms\n",
              N, bits, convert, upload, convert + upload);
  for (int threads : {1, 2, 4}) {
    bool same = true;
    const double check = median_ms(runs, [&] { same = wmat_holds_model(*host, record, threads); });
    std::printf("N=%d %d-bit model: exact check on %d thread%s %.1f ms (%.0f%% of conversion + "
                "upload)%s\n",
                N, bits, threads, threads == 1 ? "" : "s", check,
                100 * check / (convert + upload), same ? "" : " MISMATCH");
  }
  bool same = true;
  const double chosen = median_ms(runs, [&] { same = wmat_holds_model(*host, record); });
  std::printf("N=%d %d-bit model: exact check as the cache runs it %.1f ms%s\n", N, bits, chosen,
              same ? "" : " MISMATCH");
  cudaFree(device);
  delete host;
  return 0;
}
