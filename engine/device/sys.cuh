// The device code's one vendor seam: everything the search kernel needs from the machine that
// is not block-wide work. On a GPU (nvcc) these are CUDA built-ins; in the CPU build (g++ against
// cpudev) they are __atomic builtins, std::chrono and short sleeps, and one host thread runs a
// whole block. Only this file and block.cuh test __CUDACC__ and VEXA_SIMT.
//
// VEXA_GPU selects the GPU branch of the device code: set by nvcc, and by the SIMT build
// (VEXA_SIMT, g++ against cpudev), where cpudev_simt_device.h serves CUDA's built-ins with
// one fiber per GPU thread. The inline PTX below (the clock, the opaque value, the block's
// index and the grid's size) is nvcc's alone; the SIMT build reads the CPU device's clock and
// CUDA's built-ins there.
//
// Memory that the host writes while the kernel runs (rings, the kill byte) is read through
// load_volatile; results become visible to the host through fence_system before their
// sequence word is stored.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__CUDACC__)
#define VEXA_GPU 1
#elif defined(VEXA_SIMT)
#define VEXA_GPU 1
#include <cpudev_simt_device.h>  // the CPU device, and CUDA's built-ins over fibers

#include <chrono>
#else
#include <cuda_runtime.h>  // the CPU device: qualifiers as no-ops, cpudev::block()

#include <chrono>
#include <thread>
#endif

#ifndef VEXA_GPU
#define __maxnreg__(n)  // a register cap means nothing to a host thread
#endif

#ifndef __forceinline__
#define __forceinline__ inline
#endif

// Marks a lambda whose body must be inlined into a loop of the block interface, so that the
// CPU build can vectorise the loop (nvcc inlines device lambdas anyway).
#ifdef VEXA_GPU
#define VEXA_INLINE
#else
#define VEXA_INLINE __attribute__((always_inline))
#endif

// A search of one hand-out under one move rule: inlined on a GPU, where a call would spill the
// lanes held in registers; on the CPU a function of its own, since g++ takes time far beyond
// linear in the size of one function, and the five rules' searches inlined into the kernel
// double the kernel unit's compile time. A call per hand-out costs nothing measurable.
#ifdef __CUDACC__
#define VEXA_SEARCH_ENTRY __forceinline__
#else
#define VEXA_SEARCH_ENTRY __attribute__((noinline))
#endif

// Keeps the loop that follows rolled on a GPU, where every unrolled copy of a pass over the
// planes costs registers; VEXA_UNROLLED unrolls it (nvcc's #pragma unroll, which g++ does not
// know).
#ifdef __CUDACC__
#define VEXA_ROLLED _Pragma("unroll 1")
#define VEXA_UNROLLED _Pragma("unroll")
#else
#define VEXA_ROLLED
#define VEXA_UNROLLED
#endif

// CPU: a loop of a few constant trips (16 ranks, say) that g++ would otherwise unroll whole
// and then vectorise badly, into a serial chain of scalar compares; kept a loop, it is
// vectorised as one (a step of the chunk minima looks at several such runs).
#ifdef __CUDACC__
#define VEXA_VECTOR_LOOP
#else
#define VEXA_VECTOR_LOOP _Pragma("GCC unroll 1")
#endif

namespace vexa_sys {

// ---- Volatile reads and writes of host-shared memory ----

template <class V>
__device__ __forceinline__ V load_volatile(const V* p) {
#ifdef VEXA_GPU
  return *static_cast<const volatile V*>(p);
#else
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
#endif
}

template <class V>
__device__ __forceinline__ void store_volatile(V* p, V v) {
#ifdef VEXA_GPU
  *static_cast<volatile V*>(p) = v;
#else
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
#endif
}

// ---- Atomics on 32- and 64-bit words of device memory; each returns the old value ----

__device__ __forceinline__ int32_t atomic_add(int32_t* p, int32_t v) {
#ifdef VEXA_GPU
  return atomicAdd(reinterpret_cast<int*>(p), v);
#else
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
#endif
}

__device__ __forceinline__ uint64_t atomic_add(uint64_t* p, uint64_t v) {
#ifdef VEXA_GPU
  return atomicAdd(reinterpret_cast<unsigned long long*>(p), static_cast<unsigned long long>(v));
#else
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
#endif
}

__device__ __forceinline__ uint64_t atomic_or(uint64_t* p, uint64_t v) {
#ifdef VEXA_GPU
  return atomicOr(reinterpret_cast<unsigned long long*>(p), static_cast<unsigned long long>(v));
#else
  return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
#endif
}

__device__ __forceinline__ uint32_t atomic_cas(uint32_t* p, uint32_t expected, uint32_t desired) {
#ifdef VEXA_GPU
  return atomicCAS(reinterpret_cast<unsigned int*>(p), expected, desired);
#else
  __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
#endif
}

__device__ __forceinline__ uint64_t atomic_cas(uint64_t* p, uint64_t expected, uint64_t desired) {
#ifdef VEXA_GPU
  return atomicCAS(reinterpret_cast<unsigned long long*>(p), expected, desired);
#else
  __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
#endif
}

__device__ __forceinline__ uint32_t atomic_exchange(uint32_t* p, uint32_t v) {
#ifdef VEXA_GPU
  return atomicExch(reinterpret_cast<unsigned int*>(p), v);
#else
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
#endif
}

__device__ __forceinline__ uint64_t atomic_exchange(uint64_t* p, uint64_t v) {
#ifdef VEXA_GPU
  return atomicExch(reinterpret_cast<unsigned long long*>(p), static_cast<unsigned long long>(v));
#else
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
#endif
}

// Orders every earlier write of this thread before every later one, as seen by the host and by
// other blocks.
__device__ __forceinline__ void fence_system() {
#ifdef VEXA_GPU
  __threadfence_system();
#elif defined(__SANITIZE_THREAD__)
  // The thread checker does not model fences; on the CPU the release stores and acquire loads
  // of the sequence words (store_volatile, load_volatile) already order every record.
#else
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}

// Index of the lowest set bit of a non-zero word.
__device__ __forceinline__ int lowest_bit(uint64_t v) {
#ifdef VEXA_GPU
  return __ffsll(static_cast<long long>(v)) - 1;
#else
  return __builtin_ctzll(v);
#endif
}

// The number of set bits of a word.
__device__ __forceinline__ int bit_count(uint64_t v) {
#ifdef VEXA_GPU
  return __popcll(static_cast<unsigned long long>(v));
#else
  return __builtin_popcountll(v);
#endif
}

// v, as a value the compiler cannot see through: two calls give values it cannot prove equal.
// On a GPU this stops the compiler from keeping a pass's per-position results in registers for
// a later pass over the same inputs (which costs more registers than recomputing them).
__device__ __forceinline__ uint32_t opaque(uint32_t v) {
#ifdef __CUDACC__
  uint32_t r;
  asm volatile("mov.b32 %0, %1;" : "=r"(r) : "r"(v));
  return r;
#else
  return v;
#endif
}

__device__ __forceinline__ int32_t opaque(int32_t v) {
  return static_cast<int32_t>(opaque(static_cast<uint32_t>(v)));
}

// ---- Device-side allocation ----

// bytes from the device heap (device malloc on a GPU, whose size the host sets with
// cudaDeviceSetLimit before the first launch; the CPU device's heap in its builds), or null
// when the heap cannot hold them.
__device__ __forceinline__ void* heap_alloc(size_t bytes) {
#ifdef __CUDACC__
  return malloc(bytes);
#else
  return cpudev::heap_allocate(bytes);
#endif
}

__device__ __forceinline__ void heap_free(void* p) {
#ifdef __CUDACC__
  free(p);
#else
  cpudev::heap_free(p);
#endif
}

// ---- Time ----

// Nanoseconds of a clock that all blocks of the device share; only differences are meaningful.
__device__ __forceinline__ int64_t clock_ns() {
#ifdef __CUDACC__
  uint64_t t;
  asm volatile("mov.u64 %0, %%globaltimer;" : "=l"(t));
  return static_cast<int64_t>(t);
#else
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

// One pause of a polling loop; polls is how often the caller has polled so far. A GPU thread
// sleeps briefly; a block of the CPU device lets the blocks sharing its host thread run, and
// when they all wait the thread first yields (a result that follows closely is seen at once)
// and then sleeps, so waiting blocks do not keep cores busy.
__device__ __forceinline__ void polite_wait(unsigned polls) {
#ifdef VEXA_GPU
  __nanosleep(polls < 64 ? 100u : 2000u);
#else
  cpudev::block_pause(std::chrono::microseconds(polls < 64 ? 0 : polls < 1024 ? 10 : 100));
#endif
}

// ---- Launch shape ----

// Index of the calling block in the grid, and the number of blocks of the grid. Both are read
// afresh at every call on a GPU: nvcc would keep one reading in a register for as long as the
// kernel runs.
__device__ __forceinline__ unsigned block_index() {
#ifdef __CUDACC__
  unsigned block;
  asm volatile("mov.u32 %0, %%ctaid.x;" : "=r"(block));
  return block;
#elif defined(VEXA_GPU)
  return blockIdx.x;
#else
  return cpudev::block().blockIdx.x;
#endif
}

__device__ __forceinline__ unsigned grid_blocks() {
#ifdef __CUDACC__
  unsigned blocks;
  asm volatile("mov.u32 %0, %%nctaid.x;" : "=r"(blocks));
  return blocks;
#elif defined(VEXA_GPU)
  return gridDim.x;
#else
  return cpudev::block().gridDim.x;
#endif
}

}  // namespace vexa_sys

// Host side: VEXA_LAUNCH(kernel, grid, block, stream, args...) launches kernel(args...) with
// grid x block threads and no dynamic shared memory on stream, and gives the launch's
// cudaError_t. A GPU runs it as CUDA does; the CPU device runs each block on a host thread,
// once per block in the CPU build and once per thread (a fiber each) in the SIMT build, where
// the messages of the collectives name the kernel. kernel may be a host lambda in the CPU
// device's builds.
#if defined(__CUDACC__)
#define VEXA_LAUNCH(kernel, grid, block, stream, ...) \
  (kernel<<<grid, block, 0, stream>>>(__VA_ARGS__), cudaGetLastError())
#elif defined(VEXA_SIMT)
#define VEXA_LAUNCH(kernel, grid, block, stream, ...) \
  ::cpudev::simt::launch(stream, grid, block, #kernel, [=] { kernel(__VA_ARGS__); })
#else
#define VEXA_LAUNCH(kernel, grid, block, stream, ...) \
  ::cpudev::launch(stream, grid, block, [=] { kernel(__VA_ARGS__); })
#endif
