// Internal: blocks of a launch that share a host thread as fibers. A host thread runs its
// blocks one at a time and switches to the next one only where the running block pauses
// (block_pause), as a GPU's multiprocessor runs other warps while one waits. A launch of a
// hundred blocks then wakes one thread per core instead of a hundred, and no core time-slices
// blocks that have work.
#pragma once

#include <functional>
#include <vector>

#include "cpudev_types.h"

namespace cpudev {

// cpudev::launch, but each resident block on a host thread of its own, for blocks that keep
// state in thread_local storage (the SIMT build's).
cudaError_t launch_on_own_threads(cudaStream_t stream, dim3 grid, dim3 block,
                                  std::function<void()> kernel);

// Runs every task to its end, as fibers of the calling thread on 16 MiB stacks of their own,
// and returns when all have ended. The stacks are kept for later calls of the same worker
// number (a launch's worker), task i on the stack that task i of the last such call had.
// One task runs on the calling thread's own stack. Each fiber keeps its own copy of the CPU
// device's per-thread state.
void run_as_fibers(std::vector<std::function<void()>>& tasks, unsigned worker);

}  // namespace cpudev
