// The CPU device's kernel launch, its own extension of the runtime: the CPU build's kernel
// unit launches through cpudev::launch where the CUDA build writes <<<grid, block, 0, stream>>>.
#pragma once

#include <chrono>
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
// stream reaches it, the blocks of grid run kernel(), each wholly on one host thread with
// block() giving its BlockContext; the stream's later work waits until every block has
// returned. One host thread stands for a whole block, so kernel() does the work of all of
// block's threads. Blocks beyond one per multiprocessor share the host threads as fibers
// (16 MiB of stack each): a thread runs one of its blocks until that block calls block_pause
// or returns, then the next, so a block that waits for another must wait through block_pause.
// The threads are kept across launches and keep their thread_local storage; blocks must not
// keep their own state there, as blocks sharing a thread would share it.
// Residency: every block runs at the same time, unless VEXA_CPUDEV_OCCUPANCY = k caps the
// resident blocks at k x multiProcessorCount, as a GPU's registers would; the other blocks
// then start in block order (x fastest, then y, then z), each when a running block returns.
// Errors (the launch does not happen; as from a CUDA launch followed by cudaGetLastError, the
// code is returned and is not left as the calling thread's last error):
// cudaErrorInvalidConfiguration for a zero dimension, more than 1024 threads per block or a
// dimension beyond CUDA's limits; cudaErrorLaunchOutOfResources for more than 4096 blocks;
// cudaErrorInvalidResourceHandle for a destroyed stream; cudaErrorNoKernelImageForDevice on
// the device that VEXA_CPUDEV_NO_IMAGE names (as on a GPU that no built image serves).
// An exception escaping kernel() in any block makes the launch fail: later synchronisation
// on the stream reports cudaErrorLaunchFailure; so does cudaErrorLaunchOutOfResources when
// the host cannot start a thread for a block.
cudaError_t launch(cudaStream_t stream, dim3 grid, dim3 block, std::function<void()> kernel);

// A pause of a block's polling loop: the other blocks that share the block's host thread run
// meanwhile; when all of them pause too, the thread yields its core (pause 0) or sleeps for
// the shortest pause they asked. Outside a launch's kernel(), a yield or a sleep of pause.
void block_pause(std::chrono::microseconds pause);

// The calling block's context; only valid inside kernel() of a launch.
const BlockContext& block();

// Device-side allocation (a kernel's malloc): size bytes of the current device's heap, or null
// when the heap's limit (cudaDeviceSetLimit with cudaLimitMallocHeapSize; the device's memory
// size until set) would be exceeded. Any thread may call it; heap_free(p) returns p (null: no-op).
void* heap_allocate(size_t bytes);
void heap_free(void* p);

}  // namespace cpudev
