// The SIMT build's device intrinsics: the CUDA built-ins that the GPU branch of the device code
// uses, served on the CPU device with one fiber per GPU thread. engine/device/sys.cuh includes
// this header in place of nvcc's built-ins when the build sets VEXA_SIMT; no other code should.
//
// A block of T threads is T fibers run by the block's host thread (cpudev::launch gives each
// block its own), one at a time, each until it waits at a collective:
//   - __syncthreads and __syncthreads_or wait until every thread of the block has reached the
//     same barrier (the same call in the source); __shfl_xor_sync until every lane of the mask
//     has reached the same shuffle, then exchanges the values of all those lanes at once.
//     Warps are the threads 32 k .. 32 k + 31 of the block.
//   - Between two block barriers the warps run in a random order, either one warp after the
//     other (so that a warp runs ahead of another, as on a GPU) or interleaved one fiber at a
//     time, and the fibers of a warp in a random order; order and kind change at every barrier
//     and follow a seed (set_seed), so a failure repeats. A read of another thread's shared
//     value without a barrier in between thus sees a wrong value for some seed.
//   - A collective that some thread of the block (or lane of the mask) never reaches, or two
//     threads waiting at different barriers, end the process with "Error: " and a message
//     naming the kernel, the block and the thread (exit status 1).
//   - __shared__ variables are thread_local, so each block (one host thread) has its own.
//   - Atomics, fences and __nanosleep are the CPU device's (__atomic builtins, host sleeps);
//     __nanosleep also lets the other fibers of the block run.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cpudev_simt.h"

// ---- Launch shape ----

#define threadIdx (static_cast<const uint3&>(::cpudev::simt::detail::thread_index))
#define blockIdx (::cpudev::block().blockIdx)
#define blockDim (::cpudev::block().blockDim)
#define gridDim (::cpudev::block().gridDim)
constexpr int warpSize = 32;

// ---- Qualifiers and compiler hints ----

#undef __shared__
#define __shared__ static thread_local
#define __maxnreg__(n)
// nvcc's hint becomes a check: a false assumption ends the process.
#define __builtin_assume(c)                                                     \
  (static_cast<bool>(c) ? static_cast<void>(0)                                  \
                        : ::cpudev::simt::detail::assumption_failed(#c, __FILE__, __LINE__))

// ---- Collectives ----

inline void __syncthreads(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  ::cpudev::simt::detail::block_barrier(false, 0, file, line);
}

inline int __syncthreads_or(int predicate, const char* file = __builtin_FILE(),
                            int line = __builtin_LINE()) {
  return ::cpudev::simt::detail::block_barrier(true, predicate != 0, file, line);
}

// value of lane (this lane ^ lane_mask) within segments of width lanes; a source lane outside
// the mask gives an arbitrary value, as on a GPU.
template <class V>
inline V __shfl_xor_sync(unsigned mask, V value, int lane_mask, int width = warpSize,
                         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  static_assert(std::is_trivially_copyable_v<V> && sizeof(V) <= 8, "a register value");
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  bits = ::cpudev::simt::detail::warp_shuffle_xor(mask, bits, lane_mask, width, file, line);
  V out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

// ---- Atomics and fences (device-wide atomics are the host's) ----

inline int atomicAdd(int* p, int v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline unsigned int atomicAdd(unsigned int* p, unsigned int v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline unsigned long long atomicAdd(unsigned long long* p, unsigned long long v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}

template <class W>
inline W simt_atomic_cas(W* p, W expected, W desired) {
  __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}
inline int atomicCAS(int* p, int e, int d) { return simt_atomic_cas(p, e, d); }
inline unsigned int atomicCAS(unsigned int* p, unsigned int e, unsigned int d) {
  return simt_atomic_cas(p, e, d);
}
inline unsigned long long atomicCAS(unsigned long long* p, unsigned long long e,
                                    unsigned long long d) {
  return simt_atomic_cas(p, e, d);
}

inline int atomicExch(int* p, int v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline unsigned int atomicExch(unsigned int* p, unsigned int v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline unsigned long long atomicExch(unsigned long long* p, unsigned long long v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}

inline int atomicOr(int* p, int v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }
inline unsigned int atomicOr(unsigned int* p, unsigned int v) {
  return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
}
inline unsigned long long atomicOr(unsigned long long* p, unsigned long long v) {
  return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
}

inline void __threadfence_system() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
// The threads of a block share one host thread: the compiler's ordering is enough.
inline void __threadfence_block() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }

// ---- Other built-ins ----

inline void __nanosleep(unsigned int ns) {
  ::cpudev::simt::detail::fiber_yield();
  ::cpudev::simt::detail::host_pause(ns);
}

inline int __ffs(int v) { return __builtin_ffs(v); }
inline int __ffsll(long long v) { return __builtin_ffsll(v); }
inline int __popc(unsigned int v) { return __builtin_popcount(v); }
inline int __popcll(unsigned long long v) { return __builtin_popcountll(v); }
