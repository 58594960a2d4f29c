// Kernel launches: the grid's blocks on kept block threads, as many at a time as the device
// holds resident, the others starting in block order as running blocks end. The resident
// blocks' slots share one host thread per multiprocessor as fibers (block_fibers.h).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "block_fibers.h"
#include "block_threads.h"
#include "config.h"
#include "stats.h"
#include "stream.h"
#include "thread_state.h"

namespace cpudev {
namespace {

constexpr unsigned long kMaxBlocks = 4096;

// The sanitizers do not follow a fiber's switch of stacks: there each slot has a thread of its
// own, as the SIMT build's blocks do.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Grid {
  dim3 grid, block;
  int device;
  unsigned blocks;    // in the grid
  unsigned resident;  // run at the same time, at most
  unsigned slots;     // residency slots of the launch: min(blocks, resident)
  unsigned workers;   // host threads that the slots share, slot s on worker s mod workers
  std::function<void()> kernel;
  std::atomic<unsigned> next{0};  // linear index of the next block to start
  std::atomic<bool> failed{false};
  std::atomic<bool> unstarted{false};  // a worker's thread or a fiber stack could not be had
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = 0;  // workers not yet ended
};

// Block `linear` in CUDA's order: x fastest, then y, then z.
dim3 block_index(const Grid& g, unsigned linear) {
  return dim3(linear % g.grid.x, linear / g.grid.x % g.grid.y, linear / g.grid.x / g.grid.y);
}

void run_block(Grid& g, unsigned linear) {
  const BlockContext context{block_index(g, linear), g.block, g.grid};
  thread_state.block = &context;
  adopt_device(g.device);
  cudaGetLastError();  // a kept thread may still hold the error of an earlier block
  try {
    g.kernel();
  } catch (...) {
    g.failed = true;
  }
  thread_state.block = nullptr;
}

void end_workers(Grid& g, unsigned count) {
  std::lock_guard<std::mutex> lock(g.mutex);
  g.running -= count;
  if (g.running == 0) g.ended.notify_all();
}

// Workers in the subtree of worker k (itself included) of the worker tree below.
unsigned subtree_workers(unsigned k, unsigned workers) {
  unsigned count = 0;
  for (uint64_t first = k, last = k; first < workers; first = 2 * first + 1, last = 2 * last + 2)
    count += unsigned(std::min<uint64_t>(last, workers - 1) - first + 1);
  return count;
}

// One residency slot: runs blocks one after another, each the next not yet started, until
// every block of the grid has started.
void run_slot(Grid& g) {
  for (unsigned b = g.next++; b < g.blocks; b = g.next++) run_block(g, b);
}

void start_worker(const std::shared_ptr<Grid>& g, unsigned k);

// Stops further block starts after a slot could not be had; the running blocks end as they will.
void abandon_slots(Grid& g) {
  g.unstarted = true;
  g.next = g.blocks;
}

// One worker: starts its two child workers, then runs its slots as fibers. Workers start one
// another as a binary tree (worker k starts 2k + 1 and 2k + 2), so that all are under way
// after a few thread wake-ups in a row, not after one per worker.
void run_worker(const std::shared_ptr<Grid>& g, unsigned k) {
  for (unsigned child = 2 * k + 1; child <= 2 * k + 2 && child < g->workers; ++child)
    start_worker(g, child);
  std::vector<std::function<void()>> slots;
  for (unsigned s = k; s < g->slots; s += g->workers) slots.emplace_back([&g] { run_slot(*g); });
  try {
    run_as_fibers(slots, k);
  } catch (const std::bad_alloc&) {  // no fiber stack: none of the worker's slots ran
    abandon_slots(*g);
  }
  end_workers(*g, 1);
}

void start_worker(const std::shared_ptr<Grid>& g, unsigned k) {
  if (run_on_block_thread([g, k] { run_worker(g, k); })) return;
  abandon_slots(*g);
  end_workers(*g, subtree_workers(k, g->workers));
}

bool valid_shape(dim3 grid, dim3 block) {
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
    return false;
  if (grid.x > 0x7fffffffu || grid.y > 65535 || grid.z > 65535) return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  return uint64_t(block.x) * block.y * block.z <= 1024;
}

// Runs on the stream's worker: starts the workers, then waits for all of them.
void run_grid(const std::shared_ptr<Grid>& g, Stream& stream) {
  {
    std::lock_guard<std::mutex> lock(g->mutex);
    g->running = g->workers;
  }
  start_worker(g, 0);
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

// The launch of both forms; shared_threads lets the slots share a worker per multiprocessor.
cudaError_t launch_grid(cudaStream_t handle, dim3 grid, dim3 block, std::function<void()> kernel,
                        bool shared_threads) {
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
  g->slots = std::min(g->blocks, g->resident);
  g->workers = shared_threads ? std::min(g->slots, unsigned(multiprocessors())) : g->slots;
  g->kernel = std::move(kernel);
  Stream* raw = stream.get();  // the work runs on this stream, which outlives it
  code = submit(stream, [g, raw] { run_grid(g, *raw); });
  if (code == cudaSuccess) counters::add(counters::launches);
  return code;
}

}  // namespace

cudaError_t launch(cudaStream_t handle, dim3 grid, dim3 block, std::function<void()> kernel) {
  return launch_grid(handle, grid, block, std::move(kernel), !kSanitized);
}

cudaError_t launch_on_own_threads(cudaStream_t handle, dim3 grid, dim3 block,
                                  std::function<void()> kernel) {
  return launch_grid(handle, grid, block, std::move(kernel), false);
}

const BlockContext& block() {
  static const BlockContext outside{dim3(0, 0, 0), dim3(0, 0, 0), dim3(0, 0, 0)};
  return thread_state.block != nullptr ? *thread_state.block : outside;
}

}  // namespace cpudev
