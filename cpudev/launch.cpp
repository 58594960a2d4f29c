// Kernel launches: the grid's blocks on kept block threads, as many at a time as the device
// holds resident, the others starting in block order as running blocks end.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "block_threads.h"
#include "config.h"
#include "stats.h"
#include "stream.h"

namespace cpudev {
namespace {

constexpr unsigned long kMaxBlocks = 4096;

thread_local const BlockContext* current_block = nullptr;

struct Grid {
  dim3 grid, block;
  int device;
  unsigned blocks;    // in the grid
  unsigned resident;  // run at the same time, at most
  std::function<void()> kernel;
  std::atomic<unsigned> next{0};  // linear index of the next block to start
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = 0;  // residency slots not yet ended
};

// Block `linear` in CUDA's order: x fastest, then y, then z.
dim3 block_index(const Grid& g, unsigned linear) {
  return dim3(linear % g.grid.x, linear / g.grid.x % g.grid.y, linear / g.grid.x / g.grid.y);
}

void run_block(Grid& g, unsigned linear) {
  const BlockContext context{block_index(g, linear), g.block, g.grid};
  current_block = &context;
  adopt_device(g.device);
  cudaGetLastError();  // a kept thread may still hold the error of an earlier block
  try {
    g.kernel();
  } catch (...) {
    g.failed = true;
  }
  current_block = nullptr;
}

// One residency slot: runs blocks one after another, each the next not yet started, until
// every block of the grid has started.
void run_slot(Grid& g) {
  for (unsigned b = g.next++; b < g.blocks; b = g.next++) run_block(g, b);
  std::lock_guard<std::mutex> lock(g.mutex);
  if (--g.running == 0) g.ended.notify_all();
}

bool valid_shape(dim3 grid, dim3 block) {
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
    return false;
  if (grid.x > 0x7fffffffu || grid.y > 65535 || grid.z > 65535) return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  return uint64_t(block.x) * block.y * block.z <= 1024;
}

// Runs on the stream's worker: starts the residency slots, then waits for all of them.
void run_grid(const std::shared_ptr<Grid>& g, Stream& stream) {
  const unsigned slots = std::min(g->blocks, g->resident);
  {
    std::lock_guard<std::mutex> lock(g->mutex);
    g->running = slots;
  }
  unsigned started = 0;
  while (started < slots && run_on_block_thread([g] { run_slot(*g); })) ++started;
  std::unique_lock<std::mutex> lock(g->mutex);
  if (started < slots) {
    g->next = g->blocks;  // no further block starts; the running ones end as they will
    g->running -= slots - started;
  }
  g->ended.wait(lock, [&] { return g->running == 0; });
  if (started < slots) stream.set_error(cudaErrorLaunchOutOfResources);
  else if (g->failed) stream.set_error(cudaErrorLaunchFailure);
}

// Blocks of one launch resident at the same time on device: all of them, unless
// VEXA_CPUDEV_OCCUPANCY caps the blocks per multiprocessor.
unsigned resident_blocks(unsigned blocks) {
  const int per_multiprocessor = occupancy_limit();
  if (per_multiprocessor == 0) return blocks;
  return unsigned(per_multiprocessor) * unsigned(multiprocessors());
}

}  // namespace

cudaError_t launch(cudaStream_t handle, dim3 grid, dim3 block, std::function<void()> kernel) {
  if (!valid_shape(grid, block) || !kernel) return cudaErrorInvalidConfiguration;
  const uint64_t blocks = uint64_t(grid.x) * grid.y * grid.z;
  if (blocks > kMaxBlocks) return cudaErrorLaunchOutOfResources;
  cudaError_t code = cudaSuccess;
  std::shared_ptr<Stream> stream = resolve(handle, &code);
  if (!stream) return code;
  if (stream->device == no_image_device()) return cudaErrorNoKernelImageForDevice;
  auto g = std::make_shared<Grid>();
  g->grid = grid;
  g->block = block;
  g->device = stream->device;
  g->blocks = unsigned(blocks);
  g->resident = resident_blocks(g->blocks);
  g->kernel = std::move(kernel);
  Stream* raw = stream.get();  // the work runs on this stream, which outlives it
  code = submit(stream, [g, raw] { run_grid(g, *raw); });
  if (code == cudaSuccess) counters::add(counters::launches);
  return code;
}

const BlockContext& block() {
  static const BlockContext outside{dim3(0, 0, 0), dim3(0, 0, 0), dim3(0, 0, 0)};
  return current_block != nullptr ? *current_block : outside;
}

}  // namespace cpudev
