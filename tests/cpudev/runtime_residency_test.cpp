// Residency: the cap on the blocks that run at once, the occupancy it reports, the order in
// which the other blocks start, and the device that has no kernel image.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime_env.h"
#include "runtime_kernels.h"
#include "tests/cpudev/probe_kernel.h"

namespace {

int multiprocessors() {
  cudaDeviceProp prop;
  // EXPECT is used rather than ASSERT because this helper returns a value.
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  return prop.multiProcessorCount;
}

// Blocks that record their start and then wait until the host releases them one by one.
class GatedGrid {
 public:
  // There is one release flag per block. The vector is sized once here, because atomics cannot be
  // moved when a vector grows.
  explicit GatedGrid(unsigned blocks) : release_(blocks) {}

  cudaError_t launch(cudaStream_t stream) {
    return cpudev::launch(stream, dim3(unsigned(release_.size())), dim3(32), [this] {
      const unsigned b = cpudev::block().blockIdx.x;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        started_.push_back(b);
        // The count is raised and the maximum taken under the same lock, so most_running_ sees
        // every overlap.
        most_running_ = std::max(most_running_, ++running_);
      }
      wait_until([&] { return release_[b].load(); });
      std::lock_guard<std::mutex> lock(mutex_);
      // The count drops only after the host has released this block.
      --running_;
    });
  }
  void release(unsigned b) { release_[b] = true; }
  void release_all() {
    for (auto& r : release_) r = true;
  }
  std::vector<unsigned> started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  bool wait_started(size_t count) {
    // The result goes straight to ASSERT_TRUE at the call sites.
    return wait_until([&] { return started().size() >= count; });
  }
  int most_running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_running_;
  }

 private:
  std::vector<std::atomic<bool>> release_;
  std::mutex mutex_;
  // This is appended under mutex_ from the block threads, so readers take a copy under the lock.
  std::vector<unsigned> started_;  // block indices in the order they started
  int running_ = 0;
  int most_running_ = 0;
};

TEST_F(DeviceSet, CappedResidencyStartsTheNextBlockInOrderWhenABlockEnds) {
  // The occupancy cap is 1, so at most one block runs per multiprocessor.
  ConfigureBlocks("1");
  const unsigned resident = unsigned(multiprocessors());
  // With 4 multiprocessors, for example, 13 blocks are launched: 4 start and 9 wait their turn.
  const unsigned blocks = 3 * resident + 1;
  GatedGrid grid(blocks);
  ASSERT_EQ(grid.launch(nullptr), cudaSuccess);
  ASSERT_TRUE(grid.wait_started(resident));
  std::vector<unsigned> first = grid.started();
  std::sort(first.begin(), first.end());
  // The first blocks to start must be exactly 0 to resident - 1, in whatever order they start.
  for (unsigned b = 0; b < first.size(); ++b) ASSERT_EQ(first[b], b);
  // Release the running blocks latest first, so that block order cannot come from the order
  // in which blocks end.
  std::vector<unsigned> running(first.rbegin(), first.rend());
  for (unsigned next = resident; next < blocks; ++next) {
    SCOPED_TRACE(next);
    // Before each release, exactly next blocks have started, so no block starts without another
    // ending.
    ASSERT_EQ(grid.started().size(), next) << "a block started while none had ended";
    grid.release(running.front());
    running.erase(running.begin());
    ASSERT_TRUE(grid.wait_started(next + 1));
    // The newly started block must be the lowest index not yet started.
    EXPECT_EQ(grid.started().back(), next);
    running.push_back(next);
  }
  grid.release_all();
  ASSERT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
  // The cap is both reached and never exceeded.
  EXPECT_EQ(grid.most_running(), int(resident));
}

TEST_F(DeviceSet, PersistentBlocksBeyondTheResidentOnesEndOnceTheHostSignals) {
  // nullptr leaves occupancy unset; "1" and "3" cap it.
  for (const char* occupancy : {static_cast<const char*>(nullptr), "1", "3"}) {
    SCOPED_TRACE(occupancy == nullptr ? "every block resident" : occupancy);
    ConfigureBlocks(occupancy);
    // There are more blocks than can be resident, so the ones that start later run only after
    // earlier ones see the flag and end.
    const unsigned blocks = 4 * unsigned(multiprocessors()) + 1;
    std::atomic<bool> flag{false};
    std::atomic<unsigned> saw_flag{0};
    ASSERT_EQ(cpudev::launch(nullptr, dim3(blocks), dim3(256),
                             [&] {
                               // Only blocks whose wait returned true are counted, so the total
                               // proves every block saw the flag.
                               if (wait_until([&] { return flag.load(); })) ++saw_flag;
                             }),
              cudaSuccess);
    flag = true;
    ASSERT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
    EXPECT_EQ(saw_flag, blocks);
  }
}

TEST_F(DeviceSet, OccupancyIsTheSmallerOfTheCapAndTheThreadsRule) {
  struct Case {
    const char* occupancy;
    int threads;
    int blocks;
  };
  constexpr Case cases[] = {
      {nullptr, 256, 4}, {"1", 256, 1}, {"2", 64, 2},  {"8", 256, 4},
      {"1", 2048, 0},    {"0", 256, 4}, {"x", 256, 4}, {"3", 1024, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.occupancy ? c.occupancy : "unset") << ", "
                                      << c.threads << " threads");
    ConfigureBlocks(c.occupancy);
    int blocks = -1;
    ASSERT_EQ(probe_occupancy(&blocks, c.threads), cudaSuccess);
    EXPECT_EQ(blocks, c.blocks);
  }
}

TEST_F(DeviceSet, LaunchesOnTheDeviceWithoutAKernelImageFail) {
  Configure("2");
  // With these settings, device 0 runs the kernel and device 1 refuses it, as the launches below
  // show.
  ConfigureBlocks(nullptr, "1");
  std::atomic<int> ran{0};
  auto kernel = [&] { ++ran; };
  ASSERT_EQ(cpudev::launch(nullptr, dim3(2), dim3(32), kernel), cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking), cudaSuccess);
  EXPECT_EQ(cpudev::launch(s, dim3(2), dim3(32), kernel), cudaErrorNoKernelImageForDevice);
  // The error is returned by the launch but not stored as the last error.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "returned, as a launch and its error query";
  EXPECT_EQ(cudaStreamSynchronize(s), cudaSuccess) << "the failed launch left nothing behind";
  // Only device 0's two blocks ran.
  EXPECT_EQ(ran, 2);
  EXPECT_STREQ(cudaGetErrorString(cudaErrorNoKernelImageForDevice),
               "no kernel image is available for execution on the device");
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
}

}  // namespace
