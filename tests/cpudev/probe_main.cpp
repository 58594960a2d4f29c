// The CUDA build's probe program: launches the probe kernel unit on GPU 0 and checks what it
// wrote. It links against the toolkit's runtime; it needs a GPU to run.
#include <cuda_runtime.h>

#include <cstdio>
#include <vector>

#include "tests/cpudev/probe_kernel.h"

static int check(cudaError_t code, const char* what) {
  if (code == cudaSuccess) return 0;
  std::fprintf(stderr, "%s: %s (code: %d)\n", what, cudaGetErrorString(code), int(code));
  return 1;
}

int main() {
  constexpr unsigned kBlocks = 4, kThreads = 128;
  unsigned int* out = nullptr;
  cudaStream_t stream = nullptr;
  if (check(cudaSetDevice(0), "device") ||
      check(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), "stream") ||
      check(cudaMalloc(reinterpret_cast<void**>(&out), kBlocks * kThreads * 4), "malloc") ||
      check(probe_set_offset(7), "constant") || check(probe_set_carveout(50), "carve-out") ||
      check(probe_launch(stream, kBlocks, kThreads, out), "launch"))
    return 1;
  std::vector<unsigned int> host(kBlocks * kThreads);
  if (check(cudaMemcpyAsync(host.data(), out, host.size() * 4, cudaMemcpyDeviceToHost, stream),
            "copy") ||
      check(cudaStreamSynchronize(stream), "sync"))
    return 1;
  for (unsigned i = 0; i < host.size(); ++i) {
    if (host[i] != i + 7) {
      std::fprintf(stderr, "wrong value at %u: %u\n", i, host[i]);
      return 1;
    }
  }
  std::printf("probe ok: %u threads\n", kBlocks * kThreads);
  return 0;
}
