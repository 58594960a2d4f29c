// Matrix preparation of the band this program is built for: a model of N variables (every
// element set) converted into the page-locked WMAT, and that record copied to a device, for
// each element width. Prints seconds per step (best of a few runs) and a hash of the record,
// so that two builds can be compared for identical output.
// Usage: wmat_prepare_<N> [runs]   (default 3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <cuda_runtime.h>

#include "engine/records/wmat.h"
#include "frontend/vexa_records.h"

using namespace BAND_NS;

namespace {

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Random elements straight into the model's block: the conversion reads, never checks, them.
void fill(vexa::Model& model) {
  vexa::MAT& m = model.impl->mat;
  std::mt19937_64 rng(m.bits);
  uint64_t* words = reinterpret_cast<uint64_t*>(m.data);
  const size_t count = size_t(m.n) * m.n * m.bytes / 8;
  for (size_t k = 0; k < count; ++k) words[k] = rng();
}

uint64_t fnv1a(const void* p, size_t bytes) {
  const uint64_t* words = static_cast<const uint64_t*>(p);
  uint64_t h = 1469598103934665603ull;
  for (size_t k = 0; k < bytes / 8; ++k) h = (h ^ words[k]) * 1099511628211ull;
  const unsigned char* tail = static_cast<const unsigned char*>(p) + bytes / 8 * 8;
  for (size_t k = 0; k < bytes % 8; ++k) h = (h ^ tail[k]) * 1099511628211ull;
  return h;
}

bool check(cudaError_t code, const char* what) {
  if (code == cudaSuccess) return true;
  std::fprintf(stderr, "%s: %s\n", what, cudaGetErrorString(code));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::printf("N=%d: %.0f MiB per record, %d runs, best shown\n", N, sizeof(WMAT) / 1048576.0,
              runs);
  for (int bits : {8, 16, 32}) {
    vexa::Model model(N, bits);
    fill(model);
    double load = 1e9, upload = 1e9;
    uint64_t hash = 0;
    for (int r = 0; r < runs; ++r) {
      auto t = std::chrono::steady_clock::now();
      WMAT* host = WMAT::build(*model.impl);
      load = std::min(load, since(t));
      hash = fnv1a(host, sizeof(WMAT));
      t = std::chrono::steady_clock::now();
      void* device = nullptr;
      if (!check(cudaMalloc(&device, sizeof(WMAT)), "malloc") ||
          !check(cudaMemcpy(device, host, sizeof(WMAT), cudaMemcpyHostToDevice), "copy"))
        return 1;
      upload = std::min(upload, since(t));
      check(cudaFree(device), "free");
      delete host;
    }
    std::printf("%2d-bit elements: load %.3f s, copy to the device %.3f s, total %.3f s, "
                "record hash %016llx\n", bits, load, upload, load + upload,
                static_cast<unsigned long long>(hash));
  }
  return 0;
}
