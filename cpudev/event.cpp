// Events: completion markers in a stream that take a steady-clock time stamp.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "error.h"
#include "stream.h"

namespace cpudev {
namespace {

// Recordings are numbered 1, 2, 3, and so on. completed holds the highest one that has finished,
// and the event is pending while completed < recorded.
struct Event {
  std::mutex mutex;
  std::condition_variable completed_cv;
  uint64_t recorded = 0;   // recordings issued
  uint64_t completed = 0;  // latest recording that has completed
  std::chrono::steady_clock::time_point stamp;
  cudaError_t error = cudaSuccess;  // the stream's kernel failure seen at completion
};

// Allocated and never freed, so the registry stays usable for the whole life of the process, exit
// included.
std::mutex& registry_mutex = *new std::mutex;
auto& registry = *new std::unordered_map<cudaEvent_t, std::shared_ptr<Event>>;

std::shared_ptr<Event> find(cudaEvent_t handle) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(handle);
  // Returns a shared owner, so an event erased by cudaEventDestroy stays alive while a call that
  // found it still uses it.
  return it == registry.end() ? nullptr : it->second;
}

}  // namespace
}  // namespace cpudev

using cpudev::Event;

cudaError_t cudaEventCreate(cudaEvent_t* event) {
  if (event == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  auto owned = std::make_shared<Event>();
  *event = reinterpret_cast<cudaEvent_t>(owned.get());
  std::lock_guard<std::mutex> lock(cpudev::registry_mutex);
  cpudev::registry.emplace(*event, std::move(owned));
  return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  std::lock_guard<std::mutex> lock(cpudev::registry_mutex);
  // An unknown or already destroyed handle erases nothing and fails.
  if (cpudev::registry.erase(event) == 0) return cpudev::fail(cudaErrorInvalidResourceHandle);
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t handle, cudaStream_t stream_handle) {
  std::shared_ptr<Event> event = cpudev::find(handle);
  if (!event) return cpudev::fail(cudaErrorInvalidResourceHandle);
  cudaError_t code = cudaSuccess;
  std::shared_ptr<cpudev::Stream> stream = cpudev::resolve(stream_handle, &code);
  if (!stream) return cpudev::fail(code);
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(event->mutex);
    // Taken under the event's mutex, so each recording gets a distinct, larger generation.
    generation = ++event->recorded;
  }
  cpudev::Stream* raw = stream.get();  // the work runs on this stream, which outlives it
  auto complete = [event, generation, raw] {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(event->mutex);
    // A completion older than one already seen is dropped, so completed never moves back. If
    // recording 2 completes before recording 1, recording 1's completion returns here.
    if (generation <= event->completed) return;
    event->completed = generation;
    event->stamp = now;
    // Copies the stream's failure as it stands at completion; cudaEventSynchronize later returns
    // it.
    event->error = raw->error();
    event->completed_cv.notify_all();
  };
  // On an idle non-blocking stream the event completes at once, as it would on its worker.
  if (!stream->blocking && stream->run_if_idle(complete)) return cudaSuccess;
  // Otherwise the completion is queued behind the stream's earlier work.
  return cpudev::fail(cpudev::submit(stream, complete));
}

cudaError_t cudaEventSynchronize(cudaEvent_t handle) {
  std::shared_ptr<Event> event = cpudev::find(handle);
  if (!event) return cpudev::fail(cudaErrorInvalidResourceHandle);
  std::unique_lock<std::mutex> lock(event->mutex);
  // Waits only for the latest recording issued before this call. An event never recorded has 0 ==
  // 0 and returns at once.
  uint64_t awaited = event->recorded;
  event->completed_cv.wait(lock, [&] { return event->completed >= awaited; });
  return cpudev::fail(event->error);
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start_handle, cudaEvent_t end_handle) {
  if (ms == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  std::shared_ptr<Event> start = cpudev::find(start_handle);
  std::shared_ptr<Event> end = cpudev::find(end_handle);
  if (!start || !end) return cpudev::fail(cudaErrorInvalidResourceHandle);
  std::chrono::steady_clock::time_point stamps[2];
  Event* events[2] = {start.get(), end.get()};
  // The events are locked one after the other, never both together.
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<std::mutex> lock(events[i]->mutex);
    // An event never recorded counts as an invalid handle, and a pending one gives
    // cudaErrorNotReady.
    if (events[i]->recorded == 0) return cpudev::fail(cudaErrorInvalidResourceHandle);
    if (events[i]->completed < events[i]->recorded) return cpudev::fail(cudaErrorNotReady);
    stamps[i] = events[i]->stamp;
  }
  *ms = std::chrono::duration<float, std::milli>(stamps[1] - stamps[0]).count();
  return cudaSuccess;
}
