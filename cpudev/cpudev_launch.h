// The CPU device's kernel launch, its own extension of the runtime: the CPU build's kernel
// unit launches through cpudev::launch where the CUDA build writes <<<grid, block, 0, stream>>>.
#pragma once

#include <cstddef>
#include <functional>

#include "cpudev_types.h"

namespace cpudev {

// The launch shape as seen by one block.
struct BlockContext {
  dim3 blockIdx;
  dim3 blockDim;
  dim3 gridDim;
};

// Enqueues a kernel launch on stream (0 = the default stream) and returns at once. When the
// stream reaches it, every block of grid runs kernel() at the same time, each on its own host
// thread (16 MiB of stack) with block() giving that thread's BlockContext; the stream's later
// work waits until every block has returned. One host thread stands for a whole block, so
// kernel() does the work of all of block's threads.
// Errors (the launch does not happen; the code also becomes the calling thread's last error):
// cudaErrorInvalidConfiguration for a zero dimension, more than 1024 threads per block or a
// dimension beyond CUDA's limits; cudaErrorLaunchOutOfResources for more than 4096 blocks
// (each needs a host thread); cudaErrorInvalidResourceHandle for a destroyed stream.
// An exception escaping kernel() in any block makes the launch fail: later synchronisation
// on the stream reports cudaErrorLaunchFailure.
cudaError_t launch(cudaStream_t stream, dim3 grid, dim3 block, std::function<void()> kernel);

// The calling block thread's context; only valid inside kernel() of a launch.
const BlockContext& block();

// Device-side allocation (a kernel's malloc): size bytes of the current device's heap, or null
// when the heap's limit (cudaDeviceSetLimit with cudaLimitMallocHeapSize; the device's memory
// size until set) would be exceeded. Any thread may call it; heap_free(p) returns p (null: no-op).
void* heap_allocate(size_t bytes);
void heap_free(void* p);

}  // namespace cpudev
