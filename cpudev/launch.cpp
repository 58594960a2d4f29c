// Kernel launches: every block of the grid on its own host thread, all at the same time.
#include <pthread.h>

#include <atomic>
#include <memory>
#include <vector>

#include "error.h"
#include "stats.h"
#include "stream.h"

namespace cpudev {
namespace {

constexpr unsigned long kMaxBlocks = 4096;
constexpr size_t kBlockStack = size_t(16) << 20;

thread_local const BlockContext* current_block = nullptr;

struct Grid {
  dim3 grid, block;
  int device;
  std::function<void()> kernel;
  std::atomic<bool> failed{false};
};

struct BlockStart {
  Grid* grid;
  BlockContext context;
};

void* run_block(void* arg) {
  BlockStart* start = static_cast<BlockStart*>(arg);
  current_block = &start->context;
  adopt_device(start->grid->device);
  try {
    start->grid->kernel();
  } catch (...) {
    start->grid->failed = true;
  }
  current_block = nullptr;
  return nullptr;
}

bool valid_shape(dim3 grid, dim3 block) {
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
    return false;
  if (grid.x > 0x7fffffffu || grid.y > 65535 || grid.z > 65535) return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  return uint64_t(block.x) * block.y * block.z <= 1024;
}

// Runs on the stream's worker: starts all blocks, then waits for every one of them.
void run_grid(Grid& g, Stream& stream) {
  std::vector<BlockStart> starts;
  starts.reserve(size_t(g.grid.x) * g.grid.y * g.grid.z);
  for (unsigned z = 0; z < g.grid.z; ++z)
    for (unsigned y = 0; y < g.grid.y; ++y)
      for (unsigned x = 0; x < g.grid.x; ++x)
        starts.push_back(BlockStart{&g, BlockContext{dim3(x, y, z), g.block, g.grid}});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kBlockStack);
  std::vector<pthread_t> threads;
  threads.reserve(starts.size());
  bool started_all = true;
  for (BlockStart& start : starts) {
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_block, &start) != 0) {
      started_all = false;
      break;
    }
    threads.push_back(thread);
  }
  pthread_attr_destroy(&attr);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  if (!started_all) stream.set_error(cudaErrorLaunchOutOfResources);
  else if (g.failed) stream.set_error(cudaErrorLaunchFailure);
}

}  // namespace

cudaError_t launch(cudaStream_t handle, dim3 grid, dim3 block, std::function<void()> kernel) {
  if (!valid_shape(grid, block) || !kernel) return fail(cudaErrorInvalidConfiguration);
  if (uint64_t(grid.x) * grid.y * grid.z > kMaxBlocks) return fail(cudaErrorLaunchOutOfResources);
  cudaError_t code = cudaSuccess;
  std::shared_ptr<Stream> stream = resolve(handle, &code);
  if (!stream) return fail(code);
  auto g = std::make_shared<Grid>();
  g->grid = grid;
  g->block = block;
  g->device = stream->device;
  g->kernel = std::move(kernel);
  Stream* raw = stream.get();  // the work runs on this stream, which outlives it
  code = submit(stream, [g, raw] { run_grid(*g, *raw); });
  if (code == cudaSuccess) counters::add(counters::launches);
  return fail(code);
}

const BlockContext& block() {
  static const BlockContext outside{dim3(0, 0, 0), dim3(0, 0, 0), dim3(0, 0, 0)};
  return current_block != nullptr ? *current_block : outside;
}

}  // namespace cpudev
