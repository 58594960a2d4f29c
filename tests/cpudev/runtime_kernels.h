// Kernels for the runtime tests: blocks that wait for the host or for each other. Every wait
// gives up after a few seconds, so a fault fails the test instead of hanging it.
#pragma once

#include <cuda_runtime.h>

#include <atomic>
#include <chrono>
#include <thread>

// Waits until done() holds, polling every 100 µs; false after timeout. Inside a kernel the
// polls pause the block, so blocks sharing a host thread run meanwhile.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    cpudev::block_pause(std::chrono::microseconds(100));
  }
  return true;
}

// A byte in device memory as the CPU build's kernel reads the kill byte: an atomic load.
inline bool byte_set(const unsigned char* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE) != 0; }

// A one-block kernel that runs until the host sets *gate (or the timeout passes).
inline cudaError_t launch_gated(cudaStream_t stream, std::atomic<bool>* gate) {
  return cpudev::launch(stream, dim3(1), dim3(64), [gate] {
    wait_until([gate] { return gate->load(); });
  });
}
