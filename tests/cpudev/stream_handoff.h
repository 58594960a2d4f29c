// A persistent kernel on the CPU device that serves numbered records through host-written
// memory: its blocks poll a send ring, answer in a receive ring and end on stop records or on a
// kill byte, while the host copies in two steps on its own non-blocking stream. It is not the
// search kernel's ring protocol (engine/device/island_ring.cuh, tested on the real kernel by
// the kernel tests) but the smallest workload of its kind, for what the device must serve
// such a kernel: fences, volatile reads, stream copies beside a running kernel. Shared by the
// handoff test and the round-trip benchmark.
#pragma once

#include <cuda_runtime.h>

#include <cstdint>

#include "engine/device/sys.cuh"

namespace handoff {

struct Msg {
  int64_t value;
  int64_t block;     // answer: the block that served it
  int64_t sequence;  // 0 while written, then the take or result number; -1 stops a block
  int64_t reserved;
};
static_assert(sizeof(Msg) == 32);

struct State {
  uint8_t kill;  // set by the host to end every block
  uint8_t reserved[3];
  int32_t takes;    // records taken (hand-outs and stop records)
  int32_t results;  // result numbers claimed
};
static_assert(sizeof(State) == 12);

// Body of one block: take hand-outs k = 1, 2, ... across blocks and answer value + 1. A take
// copies the record once its slot holds k (or a stop record) and only then claims k with a
// CAS: while k is unclaimed the host cannot rewrite its slot, whereas a block that claimed k
// first and then slept could find the slot already reused for k + R.
inline void serve(Msg* send, Msg* recv, unsigned R, State* state) {
  uint32_t* takes = reinterpret_cast<uint32_t*>(&state->takes);
  for (;;) {
    int64_t seq = 0, value = 0;
    for (unsigned polls = 0;; ++polls) {
      if (vexa_sys::load_volatile(&state->kill)) return;
      const uint32_t taken = vexa_sys::load_volatile(takes);
      const Msg* in = send + taken % R;
      seq = vexa_sys::load_volatile(&in->sequence);
      if (seq != static_cast<int64_t>(taken) + 1 && seq != -1) {
        vexa_sys::polite_wait(polls);
        continue;
      }
      value = vexa_sys::load_volatile(&in->value);
      if (vexa_sys::atomic_cas(takes, taken, taken + 1) == taken) break;
    }
    if (seq == -1) return;
    const int64_t m = vexa_sys::atomic_add(&state->results, 1) + 1;
    Msg* out = recv + (m - 1) % R;
    out->value = value + 1;
    out->block = vexa_sys::block_index();
    vexa_sys::fence_system();
    vexa_sys::store_volatile(&out->sequence, m);
  }
}

// The host's side: device memory for both rings and the state, one non-blocking stream for
// ring copies and one for the kernel.
class Host {
 public:
  Host(unsigned blocks, unsigned R) : blocks_(blocks), R_(R) {
    ok_ = cudaMalloc(reinterpret_cast<void**>(&rings_), 2 * R * sizeof(Msg)) == cudaSuccess &&
          cudaMalloc(reinterpret_cast<void**>(&state_), sizeof(State)) == cudaSuccess &&
          cudaMemset(rings_, 0, 2 * R * sizeof(Msg)) == cudaSuccess &&
          cudaMemset(state_, 0, sizeof(State)) == cudaSuccess &&
          cudaStreamCreateWithFlags(&copies_, cudaStreamNonBlocking) == cudaSuccess &&
          cudaStreamCreateWithFlags(&kernel_, cudaStreamNonBlocking) == cudaSuccess;
  }
  ~Host() {
    cudaStreamDestroy(copies_);
    cudaStreamDestroy(kernel_);
    cudaFree(rings_);
    cudaFree(state_);
  }
  bool ok() const { return ok_; }

  cudaError_t launch() {
    Msg* send = rings_;
    Msg* recv = rings_ + R_;
    State* state = state_;
    const unsigned R = R_;
    return cpudev::launch(kernel_, dim3(blocks_), dim3(64), [=] { serve(send, recv, R, state); });
  }
  cudaError_t wait_kernel() { return cudaStreamSynchronize(kernel_); }

  // Publishes value as hand-out k (sequence > 0) or a stop record (sequence -1) in the next
  // send slot; advance false leaves the slot to be written again.
  void publish(int64_t value, int64_t sequence, bool advance = true) {
    Msg* slot = rings_ + send_pos_;
    record_ = Msg{value, 0, 0, 0};
    cudaMemcpyAsync(slot, &record_, sizeof(Msg), cudaMemcpyHostToDevice, copies_);
    cudaStreamSynchronize(copies_);
    record_.sequence = sequence;
    cudaMemcpyAsync(&slot->sequence, &record_.sequence, 8, cudaMemcpyHostToDevice, copies_);
    cudaStreamSynchronize(copies_);
    if (advance) send_pos_ = (send_pos_ + 1) % R_;
  }

  // Polls result m's slot until it is there, then copies it.
  Msg fetch(int64_t m) {
    Msg* slot = rings_ + R_ + (m - 1) % R_;
    int64_t seq = 0;
    for (unsigned polls = 0;; ++polls) {
      cudaMemcpyAsync(&seq, &slot->sequence, 8, cudaMemcpyDeviceToHost, copies_);
      cudaStreamSynchronize(copies_);
      if (static_cast<uint64_t>(seq) > static_cast<uint64_t>(m - 1)) break;
      vexa_sys::polite_wait(polls);
    }
    Msg out;
    cudaMemcpyAsync(&out, slot, sizeof(Msg), cudaMemcpyDeviceToHost, copies_);
    cudaStreamSynchronize(copies_);
    return out;
  }

  // A synchronous default-stream copy of the kill byte, as the engine's kill request makes.
  cudaError_t kill() {
    const uint8_t one = 1;
    return cudaMemcpy(&state_->kill, &one, 1, cudaMemcpyHostToDevice);
  }

 private:
  unsigned blocks_, R_;
  bool ok_ = false;
  Msg* rings_ = nullptr;
  State* state_ = nullptr;
  cudaStream_t copies_ = nullptr, kernel_ = nullptr;
  unsigned send_pos_ = 0;
  Msg record_{};
};

}  // namespace handoff
