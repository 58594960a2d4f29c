// Costs of the CPU device's launch and ring traffic, printed as figures:
//   launch   an empty kernel (grid of 1 and of 8 blocks): launch + stream synchronisation
//   copy     one 8-byte cudaMemcpyAsync + cudaStreamSynchronize on a non-blocking stream
//   ring     one round trip of the engine's ring protocol: the host writes a record and then
//            its sequence word (each an async copy + sync), a persistent block polls for it
//            and answers in a second slot (fence before the sequence word), the host polls the
//            answer's sequence word with 8-byte copies + sync.
// Usage: cpudev_launch [iterations]
#include <cuda_runtime.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start, int n) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

void check(cudaError_t code, const char* what) {
  if (code == cudaSuccess) return;
  std::fprintf(stderr, "%s: %s (%d)\n", what, cudaGetErrorString(code), int(code));
  std::exit(1);
}

void bench_launch(cudaStream_t stream, unsigned blocks, int n) {
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    check(cpudev::launch(stream, dim3(blocks), dim3(256), [] {}), "launch");
    check(cudaStreamSynchronize(stream), "sync");
  }
  std::printf("launch  empty kernel, grid %u: %8.1f us per launch + sync\n", blocks,
              micros_since(start, n));
}

void bench_copy(cudaStream_t stream, uint64_t* device_word, int n) {
  uint64_t host = 0;
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    check(cudaMemcpyAsync(&host, device_word, 8, cudaMemcpyDeviceToHost, stream), "copy");
    check(cudaStreamSynchronize(stream), "sync");
  }
  std::printf("copy    8 bytes, async + sync:  %8.1f us\n", micros_since(start, n));
}

// A ring slot as the engine lays it out: payload, then the sequence word.
struct Slot {
  unsigned char payload[192];  // an INST_t of the N = 1024 band is N/8 + 64 bytes
  int64_t sequence;
};

void bench_ring(cudaStream_t stream, int n) {
  Slot* slots = nullptr;  // [0] host -> block, [1] block -> host
  check(cudaMalloc(reinterpret_cast<void**>(&slots), 2 * sizeof(Slot)), "malloc");
  check(cudaMemset(slots, 0, 2 * sizeof(Slot)), "memset");
  Slot* record = nullptr;
  check(cudaHostAlloc(reinterpret_cast<void**>(&record), sizeof(Slot), 0), "host alloc");
  std::memset(record, 0, sizeof(Slot));

  cudaStream_t kernel_stream = nullptr;
  check(cudaStreamCreateWithFlags(&kernel_stream, cudaStreamNonBlocking), "stream");
  check(cpudev::launch(kernel_stream, dim3(1), dim3(256),
                       [slots, n] {
                         for (int64_t k = 1; k <= n; ++k) {
                           while (__atomic_load_n(&slots[0].sequence, __ATOMIC_ACQUIRE) != k)
                             std::this_thread::yield();
                           std::memcpy(slots[1].payload, slots[0].payload, sizeof slots[1].payload);
#ifndef __SANITIZE_THREAD__  // the release store below orders it too; TSan has no fences
                           __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
                           __atomic_store_n(&slots[1].sequence, k, __ATOMIC_RELEASE);
                         }
                       }),
        "launch");

  uint64_t polls = 0;
  int64_t answer = 0;
  auto start = Clock::now();
  for (int64_t k = 1; k <= n; ++k) {
    record->sequence = 0;
    std::memset(record->payload, int(k), sizeof record->payload);
    check(cudaMemcpyAsync(&slots[0], record, sizeof(Slot), cudaMemcpyHostToDevice, stream), "rec");
    check(cudaStreamSynchronize(stream), "sync");
    record->sequence = k;
    check(cudaMemcpyAsync(&slots[0].sequence, &record->sequence, 8, cudaMemcpyHostToDevice, stream),
          "seq");
    check(cudaStreamSynchronize(stream), "sync");
    do {
      check(cudaMemcpyAsync(&answer, &slots[1].sequence, 8, cudaMemcpyDeviceToHost, stream),
            "poll");
      check(cudaStreamSynchronize(stream), "sync");
      ++polls;
    } while (answer != k);
  }
  double us = micros_since(start, n);
  check(cudaStreamSynchronize(kernel_stream), "kernel");
  std::printf("ring    round trip:             %8.1f us  (%.1f answer polls per trip)\n", us,
              double(polls) / n);
  check(cudaStreamDestroy(kernel_stream), "destroy");
  check(cudaFreeHost(record), "free host");
  check(cudaFree(slots), "free");
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (n <= 0) n = 2000;
  cudaStream_t stream = nullptr;
  check(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), "stream");
  uint64_t* word = nullptr;
  check(cudaMalloc(reinterpret_cast<void**>(&word), 8), "malloc");
  std::printf("CPU device costs, %d iterations each, %u hardware threads\n", n,
              std::thread::hardware_concurrency());
  bench_launch(stream, 1, n);
  bench_launch(stream, 8, n);
  bench_launch(stream, 130, n / 5);  // the grid of the band of 64 on 8 hardware threads
  bench_copy(stream, word, n * 10);
  bench_ring(stream, n * 5);
  check(cudaFree(word), "free");
  check(cudaStreamDestroy(stream), "destroy");
  return 0;
}
