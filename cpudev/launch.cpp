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
#include "thread_state.h"

namespace cpudev {
namespace {

constexpr unsigned long kMaxBlocks = 4096;

CPUDEV_THREAD_STATE const BlockContext* current_block = nullptr;

struct Grid {
  dim3 grid, block;
  int device;
  unsigned blocks;    // in the grid
  unsigned resident;  // run at the same time, at most
  unsigned slots;     // residency slots of the launch: min(blocks, resident)
  std::function<void()> kernel;
  std::atomic<unsigned> next{0};  // linear index of the next block to start
  std::atomic<bool> failed{false};
  std::atomic<bool> unstarted{false};  // a slot's thread could not be started
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = 0;  // slots not yet ended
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

void end_slots(Grid& g, unsigned count) {
  std::lock_guard<std::mutex> lock(g.mutex);
  g.running -= count;
  if (g.running == 0) g.ended.notify_all();
}

// Slots in the subtree of slot k (itself included) of the slot tree below.
unsigned subtree_slots(unsigned k, unsigned slots) {
  unsigned count = 0;
  for (uint64_t first = k, last = k; first < slots; first = 2 * first + 1, last = 2 * last + 2)
    count += unsigned(std::min<uint64_t>(last, slots - 1) - first + 1);
  return count;
}

void start_slot(const std::shared_ptr<Grid>& g, unsigned k);

// One residency slot: starts its two child slots, then runs blocks one after another, each the
// next not yet started, until every block of the grid has started. Slots start one another
// as a binary tree (slot k starts 2k + 1 and 2k + 2), so that a grid of a hundred blocks is
// under way after a few thread wake-ups, not after a hundred of them in a row.
void run_slot(const std::shared_ptr<Grid>& g, unsigned k) {
  for (unsigned child = 2 * k + 1; child <= 2 * k + 2 && child < g->slots; ++child)
    start_slot(g, child);
  for (unsigned b = g->next++; b < g->blocks; b = g->next++) run_block(*g, b);
  end_slots(*g, 1);
}

void start_slot(const std::shared_ptr<Grid>& g, unsigned k) {
  if (run_on_block_thread([g, k] { run_slot(g, k); })) return;
  g->unstarted = true;
  g->next = g->blocks;  // no further block starts; the running ones end as they will
  end_slots(*g, subtree_slots(k, g->slots));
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
  g->slots = std::min(g->blocks, g->resident);
  {
    std::lock_guard<std::mutex> lock(g->mutex);
    g->running = g->slots;
  }
  start_slot(g, 0);
  std::unique_lock<std::mutex> lock(g->mutex);
  g->ended.wait(lock, [&] { return g->running == 0; });
  if (g->unstarted) stream.set_error(cudaErrorLaunchOutOfResources);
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
