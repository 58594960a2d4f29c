// Device threads: set-up, the one persistent launch per GPU, kill and tear-down.
#include "engine/solve/dev_threads.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/band/messages.h"
#include "engine/band/session.h"
#include "engine/device/launch.h"
#include "engine/islands/schedule.h"
#include "engine/params/params.h"
#include "engine/records/inst.h"
#include "engine/solve/global_vars.h"
#include "engine/solve/phase_errors.h"

namespace BAND_NS {

namespace {

// Allocates device memory on the calling thread's current device. On failure it reports through
// error_exit before *p is written.
template <typename P>
void dev_alloc(P** p, size_t bytes) {
  void* raw = nullptr;
  if (cudaMalloc(&raw, bytes) != cudaSuccess) error_exit("Insufficient GPU memory.");
  *p = static_cast<P*>(raw);
}

// Records in one GPU's table: two regions of ring_slots records for each island on that GPU. For
// example, 3 islands per GPU with ring_slots 32 gives 3*2*32 = 192 records; set_func places island
// local at offset 2*local*ring_slots.
size_t dev_table_records() {
  return static_cast<size_t>(gv->islands_per_gpu) * 2 * gv->ring_slots;
}

// One 64-bit seed per thread of every block on a GPU. copy_func takes its run from gv->seeds
// starting at gpu times this count, which matches the GPU-major order of make_seeds.
size_t dev_seed_count() {
  return static_cast<size_t>(gv->blocks_per_island) * gv->islands_per_gpu * T;
}

}  // namespace

int carveout_from_environment() {
  // The static lambda runs once per process, so later changes to the variable are not seen. Text
  // that strtol cannot parse yields 0, which kernel_func treats as leaving the attribute alone
  // rather than falling back to default_carveout.
  static const int value = [] {
    const char* text = std::getenv("VEXA_CARVEOUT");
    if (text == nullptr) return -1;
    return static_cast<int>(std::strtol(text, nullptr, 10));
  }();
  return value;
}

DEV_THREAD::DEV_THREAD(int g) : gpu(g) {}

// The lambda captures this, so the DEV_THREAD must keep its address until joined. The phase's
// exception is caught here so it never escapes the thread.
void DEV_THREAD::start(void (DEV_THREAD::*phase)()) {
  thread.start([this, phase] {
    try {
      (this->*phase)();
    } catch (...) {
      error = std::current_exception();
    }
  });
}

void DEV_THREAD::init() { start(&DEV_THREAD::init_func); }
void DEV_THREAD::copy() { start(&DEV_THREAD::copy_func); }
void DEV_THREAD::kernel() { start(&DEV_THREAD::kernel_func); }
void DEV_THREAD::destruct() { start(&DEV_THREAD::destruct_func); }

void DEV_THREAD::join() { thread.join(); }

// The current device is per host thread, so every phase sets it first. The table pointer goes into
// gv->device_tables before the zeroing, because island threads place their rings in it and
// kernel_func and destruct_func read it from there.
void DEV_THREAD::init_func() {
  CUDA_CHECK(cudaSetDevice(gpu));
  CUDA_CHECK(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking));
  const size_t bytes = dev_table_records() * sizeof(INST_t);
  INST_t* table = nullptr;
  dev_alloc(&table, bytes);
  gv->device_tables[gpu] = table;
  CUDA_CHECK(cudaMemsetAsync(table, 0, bytes, stream));
  // Waits for the asynchronous zeroing, so the table is all zeros once the init phase is joined.
  CUDA_CHECK(cudaDeviceSynchronize());
}

void DEV_THREAD::takeMatrix() {
  // A matrix copy that an earlier destruct_func stored for this GPU is reused as is. Only without
  // one is a new copy allocated and uploaded; that upload on stream is completed by the stream
  // synchronise at the end of copy_func.
  device_wmat = take_device_copy(gpu);  // under device_session_mtx
  if (device_wmat != nullptr) return;
  dev_alloc(&device_wmat, sizeof(WMAT));
  CUDA_CHECK(cudaMemcpyAsync(device_wmat, gv->wmat, sizeof(WMAT), cudaMemcpyHostToDevice, stream));
}

void DEV_THREAD::copy_func() {
  CUDA_CHECK(cudaSetDevice(gpu));
  CUDA_CHECK(upload_search_params(*host_gp));
  const size_t island_bytes = sizeof(int32_t) * gv->islands_per_gpu;
  // written is the host mirror of the device state and carries the device pointers of the three
  // island arrays (c is twice as long). It is zeroed first so that destruct_func frees only
  // pointers this phase set.
  dev_alloc(&device_state, sizeof(DeviceState));
  written = DeviceState{};
  dev_alloc(&written.island_words_a, island_bytes);
  dev_alloc(&written.island_words_b, island_bytes);
  dev_alloc(&written.island_words_c, 2 * island_bytes);
  CUDA_CHECK(cudaMemset(written.island_words_a, 0, island_bytes));
  CUDA_CHECK(cudaMemset(written.island_words_b, 0, island_bytes));
  CUDA_CHECK(cudaMemset(written.island_words_c, 0, 2 * island_bytes));
  if (gv->ring_count_start != 0) {
    // The kernel's take and result counts start where the islands' counts do.
    const std::vector<int32_t> counts(gv->islands_per_gpu, gv->ring_count_start);
    CUDA_CHECK(cudaMemcpy(take_count(written, 0), counts.data(), island_bytes,
                          cudaMemcpyHostToDevice));
    CUDA_CHECK(cudaMemcpy(result_count(written, 0), counts.data(), island_bytes,
                          cudaMemcpyHostToDevice));
  }
  // Must come after the arrays are set up, since this copy carries their pointers into
  // device_state.
  CUDA_CHECK(cudaMemcpy(device_state, &written, sizeof written, cudaMemcpyHostToDevice));
  takeMatrix();
  const size_t seeds = dev_seed_count();
  dev_alloc(&device_seeds, seeds * sizeof(uint64_t));
  CUDA_CHECK(cudaMemcpyAsync(device_seeds, gv->seeds.data() + gpu * seeds,
                             seeds * sizeof(uint64_t), cudaMemcpyHostToDevice, stream));
  // Completes the asynchronous matrix and seed uploads before the copy phase counts as done.
  CUDA_CHECK(cudaStreamSynchronize(stream));
}

// Clamps to at least 1, so a deadline already passed does not become 0, which means no limit. For
// example, end_time 100 read at 103 gives -3, so 1 is written.
void DEV_THREAD::publishDeadline() {
  int64_t left = 0;  // no time limit
  if (gv->time_limit != 0) {
    const int64_t until_end = gv->restart_schedule->end_time - static_cast<int64_t>(time4random());
    left = until_end > 1 ? until_end : 1;
  }
  CUDA_CHECK(cudaMemcpy(time_left(written), &left, sizeof left, cudaMemcpyHostToDevice));
}

void DEV_THREAD::kernel_func() {
  CUDA_CHECK(cudaSetDevice(gpu));
  publishDeadline();
  // An unset variable (-1) falls back to gv->default_carveout; 0 from either source leaves the
  // kernel attribute unchanged.
  int carveout = carveout_from_environment();
  if (carveout < 0) carveout = gv->default_carveout;
  // The attribute is a preference: a runtime that refuses it still runs the kernel. Its error
  // is cleared, so that the check after the kernel reports only the kernel's own.
  if (carveout > 0 && search_set_carveout(carveout) != cudaSuccess) (void)cudaGetLastError();
  CUDA_CHECK(cudaEventCreate(&start_event));
  CUDA_CHECK(cudaEventCreate(&stop_event));
  CUDA_CHECK(cudaEventRecord(start_event, stream));
  const unsigned int blocks = gv->blocks_per_island * gv->islands_per_gpu;
  // A launch error is not sticky: the waits below would succeed and the island threads would
  // wait for results forever (a GPU that no built image serves, for one).
  CUDA_CHECK(launch_search(stream, blocks, gpu, reinterpret_cast<unsigned long*>(device_seeds),
                           device_wmat, gv->ring_slots,
                           static_cast<unsigned char>(gv->islands_per_gpu),
                           gv->device_tables[gpu], spare, device_state));
  CUDA_CHECK(cudaEventRecord(stop_event, stream));
  // Blocks this thread until the persistent kernel ends, either when its islands stop it or
  // through the kill byte. The elapsed time goes to kernel_ms for max_sec.
  CUDA_CHECK(cudaEventSynchronize(stop_event));
  CUDA_CHECK(cudaEventElapsedTime(&kernel_ms, start_event, stop_event));
  CUDA_CHECK(cudaEventDestroy(start_event));
  CUDA_CHECK(cudaEventDestroy(stop_event));
  // Reports an error left pending by the kernel's run.
  CUDA_CHECK(cudaGetLastError());
}

// Also after a solve that an exception ended early, so it frees only what was allocated.
void DEV_THREAD::destruct_func() {
  CUDA_CHECK(cudaSetDevice(gpu));
  // cudaFree of a null pointer does nothing, so the frees below also cover a solve that stopped
  // before copy_func allocated.
  if (stream != nullptr) CUDA_CHECK(cudaStreamDestroy(stream));
  stream = nullptr;
  CUDA_CHECK(cudaFree(device_seeds));
  CUDA_CHECK(cudaFree(device_state));
  CUDA_CHECK(cudaFree(written.island_words_a));
  CUDA_CHECK(cudaFree(written.island_words_b));
  CUDA_CHECK(cudaFree(written.island_words_c));
  written = DeviceState{};
  // The matrix copy is handed back to the cache for a later takeMatrix instead of being freed.
  if (device_wmat != nullptr) store_device_copy(gpu, device_wmat);
  device_wmat = nullptr;
  CUDA_CHECK(cudaFree(gv->device_tables[gpu]));
}

DEV_THREADS::DEV_THREADS(int n) : count(n) {
  // The reserve keeps every DEV_THREAD at a fixed address, which the lambda in start relies on.
  threads.reserve(count);
  for (int i = 0; i < count; ++i) threads.emplace_back(i);
}

void DEV_THREADS::init() {
  for (auto& t : threads) t.init();
}
void DEV_THREADS::copy() {
  for (auto& t : threads) t.copy();
}
void DEV_THREADS::kernel() {
  for (auto& t : threads) t.kernel();
}
void DEV_THREADS::destruct() {
  for (auto& t : threads) t.destruct();
}
void DEV_THREADS::join() { join_rethrowing_first(threads); }

// Device i is threads[i].gpu, because the constructor numbers the threads 0..count-1. The
// synchronous copy on the default stream is not queued behind the kernel, because the kernel runs
// on a non-blocking stream.
void DEV_THREADS::kill() {
  const uint8_t one = 1;
  for (int i = 0; i < count; ++i) {
    CUDA_CHECK(cudaSetDevice(i));
    uint8_t* kill_byte = reinterpret_cast<uint8_t*>(threads[i].device_state) +
                         offsetof(DeviceState, kill);
    CUDA_CHECK(cudaMemcpy(kill_byte, &one, 1, cudaMemcpyHostToDevice));
  }
}

// For example, kernel times of 1500 ms and 2300 ms give 2.3.
float DEV_THREADS::max_sec() const {
  float best = 0;
  for (const auto& t : threads) {
    const float s = t.kernel_ms / 1000;
    if (s > best) best = s;
  }
  return best;
}

}  // namespace BAND_NS
