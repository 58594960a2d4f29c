// The test's stand-in for the engine's host side around the search kernel: it lays out a
// weight matrix as WMAT directly in device memory, zeroes a record table and the device
// state, launches through the launch seam and speaks the engine's ring protocol on each
// island's non-blocking stream (host_ring.h). Compiled once per band.
#pragma once

#include <cuda_runtime.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/device/launch.h"
#include "engine/islands/host_ring.h"
#include "tests/common/build_kind.h"

namespace kernel_test {

using namespace BAND_NS;

// The SIMT build's kernel is the slower the larger the band: there the tests of the bands
// beyond 1024 take smaller models and efforts, and time bounds are wider.
using build_kind::SLOW_DEVICE;
// Whether the kernel searches with the CPU's parts (engine/device/cpu/: chunk minima, gain
// buckets, kept ranks, the warm start, the trail to the best bits) or the GPU's.
inline constexpr bool CPU_PARTS = !SLOW_DEVICE;
inline constexpr bool SLOW_BAND = SLOW_DEVICE && N > 1024;

// A model size of n variables, cut to 2005 in a slow band (2005: the threads of the first
// variables are live in every plane, one thread in part, the others frozen).
inline constexpr int large(int n) { return SLOW_BAND && n > 2005 ? 2005 : n; }

// A hand-out's batch_cycles, cut to 300 in a slow band.
inline constexpr int32_t effort(int32_t batch) { return SLOW_BAND && batch > 300 ? 300 : batch; }

// Under the sanitizers a test that makes one comparison over many flips and hand-outs makes
// fewer of them: a sanitizer checks the code that runs, and a few of them run all of it.
using build_kind::SANITIZED;

// A bound on the time the kernel takes to react, widened on a slow device and under the
// sanitizers, which slow the CPU build's kernel about tenfold.
inline constexpr int SANITIZER_SLOWDOWN = SANITIZED ? 10 : 1;
inline constexpr std::chrono::milliseconds reaction(std::chrono::milliseconds fast) {
  return SLOW_DEVICE ? 30 * fast : SANITIZER_SLOWDOWN * fast;
}

// A dense symmetric model of n variables (row-major n x n, 64-bit weights).
struct Dense {
  int n = 0;
  std::vector<int64_t> w;
  int64_t& at(int i, int j) { return w[static_cast<size_t>(i) * n + j]; }
  int64_t at(int i, int j) const { return w[static_cast<size_t>(i) * n + j]; }
  void set(int i, int j, int64_t v) { at(i, j) = at(j, i) = v; }
};

inline Dense random_dense(int n, int64_t lo, int64_t hi, std::mt19937_64& rng) {
  Dense d{n, std::vector<int64_t>(static_cast<size_t>(n) * n)};
  std::uniform_int_distribution<int64_t> draw(lo, hi);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) d.set(i, j, draw(rng));
  return d;
}

// A Max-Cut model of a random graph of n vertices with about degree edges per vertex and
// weights +-1, or +-(1 .. largest) (W(i, j) = 2w per edge, W(i, i) = -the sum of its edges'
// weights): sparse rows.
inline Dense random_graph(int n, int degree, std::mt19937_64& rng, int64_t largest = 1) {
  Dense d{n, std::vector<int64_t>(static_cast<size_t>(n) * n)};
  const int64_t edges = static_cast<int64_t>(n) * degree / 2;
  for (int64_t e = 0; e < edges; ++e) {
    const int i = static_cast<int>(rng() % n), j = static_cast<int>(rng() % n);
    if (i == j || d.at(i, j) != 0) continue;
    const int64_t size = largest > 1 ? 1 + static_cast<int64_t>(rng() % largest) : 1;
    const int64_t w = rng() & 1 ? size : -size;
    d.set(i, j, 2 * w);
    d.at(i, i) -= w;
    d.at(j, j) -= w;
  }
  return d;
}

inline bool bit(const uint64_t* words, int k) { return (words[k / 64] >> (k % 64)) & 1; }

// Energy by the definition: sum over i <= j < n of W(i, j) x_i x_j.
inline int64_t energy(const Dense& d, const uint64_t* words) {
  int64_t e = 0;
  for (int i = 0; i < d.n; ++i) {
    if (!bit(words, i)) continue;
    for (int j = i; j < d.n; ++j)
      if (bit(words, j)) e += static_cast<int32_t>(d.at(i, j));
  }
  return e;
}

// Minimum of energy() over all 2^n vectors (n <= 24), visited in Gray-code order: one flip
// per vector, its gain from the running fields.
inline int64_t brute_force_minimum(const Dense& d) {
  std::vector<int64_t> field(d.n, 0);  // field[k] = sum over set j != k of W(k, j)
  std::vector<char> x(d.n, 0);
  int64_t e = 0, best = 0;
  for (uint64_t step = 1; step < (uint64_t{1} << d.n); ++step) {
    const int k = __builtin_ctzll(step);
    const int64_t gain = static_cast<int32_t>(d.at(k, k)) + field[k];
    const int64_t sign = x[k] ? -1 : 1;
    e += sign * gain;
    x[k] ^= 1;
    for (int j = 0; j < d.n; ++j)
      if (j != k) field[j] += sign * static_cast<int32_t>(d.at(j, k));
    best = e < best ? e : best;
  }
  return best;
}

// A hand-out record with the given bits and labels.
inline INST_t hand_out(const std::vector<uint64_t>& bits, int algorithm, int instance,
                       int generation, int32_t batch_cycles, int32_t annealing_cycles) {
  INST_t r;
  std::memset(&r, 0, sizeof r);
  r.energy = INT64_MAX;  // stale on purpose: the kernel evaluates the bits itself
  for (int i = 0; i < WORDS; ++i) r.bits[i] = bits[i];
  r.algorithm = static_cast<int8_t>(algorithm);
  r.instance = static_cast<int8_t>(instance);
  r.generation = static_cast<uint16_t>(generation);
  r.batch_cycles = batch_cycles;
  r.annealing_cycles = annealing_cycles;
  return r;
}

inline std::vector<uint64_t> random_bits(int n, std::mt19937_64& rng) {
  std::vector<uint64_t> b(WORDS, 0);
  for (int k = 0; k < n; ++k)
    if (rng() & 1) b[k / 64] |= 1ull << (k % 64);
  return b;
}

class KernelHost {
 public:
  // heap_limit: the device heap's size at the launch (the kernel's index of sparse rows comes
  // from it).
  KernelHost(const Dense& model, int islands, int blocks_per_island, GPU_PARAMS gp = {},
             size_t heap_limit = SIZE_MAX)
      : islands_(islands), per_island_(blocks_per_island), R_(4 * blocks_per_island),
        heap_limit_(heap_limit) {
    ok_ = setup(gp) && upload_wmat(model);
  }
  ~KernelHost() {
    if (launched_) wait_kernel();
    for (cudaStream_t s : streams_) cudaStreamDestroy(s);
    cudaStreamDestroy(kernel_stream_);
    cudaFree(device_w_);
    cudaFree(table_);
    cudaFree(state_);
    cudaFree(words_);
    cudaFree(seeds_);
  }
  bool ok() const { return ok_; }
  // The matrix as the kernel reads it (device memory).
  const WMAT* device_matrix() const { return device_w_; }
  unsigned R() const { return R_; }

  cudaError_t launch() {
    launched_ = true;
    if (cudaDeviceSetLimit(cudaLimitMallocHeapSize, heap_limit_) != cudaSuccess)
      return cudaErrorInvalidValue;
    return launch_search(kernel_stream_, islands_ * per_island_, 0, seeds_, device_w_, R_,
                         static_cast<unsigned char>(islands_), table_, nullptr, state_);
  }
  // The time left to the solve's end, as the host gives it before the launch (0: none).
  cudaError_t set_time_left(int64_t ns) {
    return cudaMemcpy(time_left(written_), &ns, sizeof ns, cudaMemcpyHostToDevice);
  }
  cudaError_t wait_kernel() {
    launched_ = false;
    return cudaStreamSynchronize(kernel_stream_);
  }
  // Makes the host as new for another launch on the same matrix, under gp: empty rings and
  // counters, a device state as at the first launch. The last launch must have ended.
  bool reset(GPU_PARAMS gp) { return !launched_ && clear(gp); }

  // Publishes record as island j's next hand-out, or as a stop record.
  void publish(int j, INST_t record, bool stop = false) {
    staging_ = record;
    rings_[j].publish(staging_, stop, streams_[j]);
  }
  // The first step of a publication alone: the record with sequence 0 in island j's next send
  // slot, which a later publish writes again.
  void write_record_only(int j, INST_t record) {
    staging_ = record;
    rings_[j].write_record(staging_, streams_[j]);
  }
  void stop_island(int j) {
    INST_t r;
    std::memset(&r, 0, sizeof r);
    for (unsigned b = 0; b < per_island_; ++b) publish(j, r, true);
  }

  // Waits up to timeout for island j's next result; false when none came.
  bool fetch(int j, INST_t& out, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      bool ready = false;
      rings_[j].poll(staging_in_, ready, streams_[j]);
      if (ready) break;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    rings_[j].fetch(staging_in_, streams_[j]);
    out = staging_in_;
    return true;
  }

  // The kill request: a synchronous one-byte copy on the default stream.
  cudaError_t kill() {
    const uint8_t one = 1;
    return cudaMemcpy(reinterpret_cast<uint8_t*>(state_) + offsetof(DeviceState, kill), &one, 1,
                      cudaMemcpyHostToDevice);
  }

  // The device state's index of sparse rows (row_index_word), read directly while the kernel
  // runs.
  uint64_t row_index() {
    uint64_t v = 0;
    cudaMemcpy(&v, reinterpret_cast<uint8_t*>(state_) + offsetof(DeviceState, device_word_1), 8,
               cudaMemcpyDeviceToHost);
    return v;
  }

  // Sequence word of island j's receive slot i, read directly.
  int64_t receive_sequence(int j, int i) {
    int64_t seq = 0;
    cudaMemcpy(&seq, &(table_ + 2 * j * R_ + R_ + i)->sequence, 8, cudaMemcpyDeviceToHost);
    return seq;
  }

 private:
  // The matrix of a large band is mostly zeros: it is cleared on the device, and only the
  // model's rows, the unused variables' diagonal (255) and n are copied.
  bool upload_wmat(const Dense& model) {
    if (cudaMemset(device_w_, 0, sizeof(WMAT)) != cudaSuccess) return false;
    std::vector<int32_t> row(N), diagonal(N);
    const int32_t unused = 255;
    for (int i = 0; i < N; ++i) {
      int32_t* to = device_w_->w + static_cast<size_t>(N) * i;
      cudaError_t e;
      if (i < model.n) {
        for (int j = 0; j < N; ++j)
          row[perm(j)] = j < model.n ? static_cast<int32_t>(model.at(i, j)) : 0;
        e = cudaMemcpy(to, row.data(), sizeof(int32_t) * N, cudaMemcpyHostToDevice);
      } else {
        e = cudaMemcpy(to + perm(i), &unused, sizeof unused, cudaMemcpyHostToDevice);
      }
      if (e != cudaSuccess) return false;
      diagonal[perm(i)] = i < model.n ? static_cast<int32_t>(model.at(i, i)) : unused;
    }
    const int32_t n = model.n;
    return cudaMemcpy(device_w_->d, diagonal.data(), sizeof(int32_t) * N,
                      cudaMemcpyHostToDevice) == cudaSuccess &&
           cudaMemcpy(&device_w_->n, &n, sizeof n, cudaMemcpyHostToDevice) == cudaSuccess;
  }

  bool setup(const GPU_PARAMS& gp) {
    const unsigned blocks = islands_ * per_island_;
    const size_t table_bytes = sizeof(INST_t) * 2 * R_ * islands_;
    std::vector<unsigned long> seeds(static_cast<size_t>(blocks) * T);
    std::mt19937_64 rng(12345);
    for (unsigned long& s : seeds) s = rng() | 1ull | 1ull << 63;
    if (cudaMalloc(reinterpret_cast<void**>(&device_w_), sizeof(WMAT)) != cudaSuccess ||
        cudaMalloc(reinterpret_cast<void**>(&table_), table_bytes) != cudaSuccess ||
        cudaMalloc(reinterpret_cast<void**>(&state_), sizeof(DeviceState)) != cudaSuccess ||
        cudaMalloc(reinterpret_cast<void**>(&words_), 16 * islands_) != cudaSuccess ||
        cudaMalloc(reinterpret_cast<void**>(&seeds_), seeds.size() * 8) != cudaSuccess)
      return false;
    if (cudaMemcpy(seeds_, seeds.data(), seeds.size() * 8, cudaMemcpyHostToDevice) != cudaSuccess ||
        cudaStreamCreateWithFlags(&kernel_stream_, cudaStreamNonBlocking) != cudaSuccess)
      return false;
    streams_.resize(islands_);
    for (cudaStream_t& s : streams_)
      if (cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking) != cudaSuccess) return false;
    return clear(gp);
  }

  // Zeroes the record table and the island words, writes a fresh device state and gp.
  bool clear(const GPU_PARAMS& gp) {
    written_ = DeviceState{};
    written_.island_words_a = words_;
    written_.island_words_b = words_ + islands_;
    written_.island_words_c = words_ + 2 * islands_;
    if (cudaMemset(table_, 0, sizeof(INST_t) * 2 * R_ * islands_) != cudaSuccess ||
        cudaMemset(words_, 0, 16 * islands_) != cudaSuccess ||
        cudaMemcpy(state_, &written_, sizeof written_, cudaMemcpyHostToDevice) != cudaSuccess ||
        upload_search_params(gp) != cudaSuccess)
      return false;
    rings_.assign(islands_, HostRing{});
    for (unsigned j = 0; j < islands_; ++j) {
      rings_[j].start(static_cast<int32_t>(R_), 0);
      rings_[j].place(table_ + 2 * j * R_);
    }
    return true;
  }

  unsigned islands_, per_island_, R_;
  size_t heap_limit_;
  bool ok_ = false, launched_ = false;
  WMAT* device_w_ = nullptr;
  INST_t* table_ = nullptr;
  DeviceState* state_ = nullptr;
  DeviceState written_{};  // what state_ holds from the launch
  int32_t* words_ = nullptr;
  unsigned long* seeds_ = nullptr;
  cudaStream_t kernel_stream_ = nullptr;
  std::vector<cudaStream_t> streams_;
  std::vector<HostRing> rings_;
  INST_t staging_{}, staging_in_{};
};

}  // namespace kernel_test
