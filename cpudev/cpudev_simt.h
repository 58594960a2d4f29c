// The SIMT build's fibers: the launch that runs each GPU thread of a block as a fiber of the
// block's host thread, its seed and its stacks. cpudev_simt_device.h serves CUDA's built-ins
// over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cuda_runtime.h"

// CUDA's index type of threadIdx.
struct uint3 {
  unsigned int x, y, z;
};

namespace cpudev::simt {

// As cpudev::launch, but each block runs kernel() once for each of its threads, each call in
// a fiber of its own with threadIdx set; name (a string literal) names the kernel in the
// messages of the collectives. The block's host thread returns when every fiber has returned.
cudaError_t launch(cudaStream_t stream, dim3 grid, dim3 block, const char* name,
                   std::function<void()> kernel);

// The seed of the fiber order: the blocks of launches that start after the call draw their
// orders from it (and from their block index), so the same seed repeats the same orders.
// Default: VEXA_SIMT_SEED from the environment, else 1.
void set_seed(uint64_t seed);
uint64_t seed();

// Bytes of each fiber's stack (a guard page below it ends the process on overflow), and the
// most any fiber has used since the start of the process (measured when its block ends).
size_t stack_bytes();
size_t deepest_stack();

namespace detail {
extern thread_local uint3 thread_index;  // of the running fiber
int block_barrier(bool reduce_or, int predicate, const char* file, int line);
uint64_t warp_shuffle_xor(unsigned mask, uint64_t value, int lane_mask, int width,
                          const char* file, int line);
void fiber_yield();
void host_pause(unsigned ns);
[[noreturn]] void assumption_failed(const char* condition, const char* file, int line);
}  // namespace detail

}  // namespace cpudev::simt

