// Which streams exist, per device, and the ordering of work between them and the default stream.
#include <pthread.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "config.h"
#include "error.h"
#include "stream.h"
#include "thread_state.h"

namespace cpudev {
namespace {

struct Device {
  std::mutex mutex;  // makes "capture dependencies + enqueue" one step for ordered streams
  std::shared_ptr<Stream> default_stream;
  std::vector<std::shared_ptr<Stream>> streams;  // created streams, blocking or not
};

using Registry = std::unordered_map<cudaStream_t, std::shared_ptr<Stream>>;

// Never destroyed: workers and block threads may still run while the process exits.
Device* const devices = new Device[kMaxDevices];
std::mutex& registry_mutex = *new std::mutex;
Registry& registry = *new Registry;

// Runs in the child of a fork, which has only the forking thread. The parent's streams are
// served by workers that the child does not have (a default stream keeps its worker once it
// has one), and the locks here may have been held by them: the child starts with no stream,
// and the parent's handles name none. The parent's streams are left as they are; none ends, as
// its end would wait for its worker.
void forget_streams_in_child() {
  for (int d = 0; d < kMaxDevices; ++d) new (&devices[d]) Device;
  new (&registry_mutex) std::mutex;
  new (&registry) Registry;
}

[[maybe_unused]] const int fork_handler = pthread_atfork(nullptr, nullptr, forget_streams_in_child);

std::shared_ptr<Stream> default_stream_locked(Device& d, int ordinal) {
  if (!d.default_stream) d.default_stream = std::make_shared<Stream>(ordinal, true);
  return d.default_stream;
}

std::vector<Dependency> legacy_dependencies(Device& d, const Stream& stream) {
  std::vector<Dependency> deps;
  if (&stream == d.default_stream.get()) {
    for (const auto& other : d.streams)
      if (other->blocking) deps.push_back(Dependency{other, other->tail()});
  } else if (d.default_stream) {
    deps.push_back(Dependency{d.default_stream, d.default_stream->tail()});
  }
  return deps;
}

}  // namespace

cudaError_t current_device(int* device) {
  int count = device_count();
  if (count == 0) return cudaErrorNoDevice;
  if (thread_state.device >= count) return cudaErrorInvalidDevice;
  *device = thread_state.device;
  return cudaSuccess;
}

void adopt_device(int device) { thread_state.device = device; }

std::shared_ptr<Stream> resolve(cudaStream_t handle, cudaError_t* code) {
  if (handle == nullptr) {
    int device = 0;
    *code = current_device(&device);
    if (*code != cudaSuccess) return nullptr;
    std::lock_guard<std::mutex> lock(devices[device].mutex);
    return default_stream_locked(devices[device], device);
  }
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(handle);
  if (it == registry.end()) {
    *code = cudaErrorInvalidResourceHandle;
    return nullptr;
  }
  *code = cudaSuccess;
  return it->second;
}

cudaError_t submit(const std::shared_ptr<Stream>& stream, std::function<void()> work,
                   uint64_t* seq_out) {
  uint64_t seq = 0;
  if (!stream->blocking) {
    seq = stream->enqueue(std::move(work), {});
  } else {
    Device& d = devices[stream->device];
    std::lock_guard<std::mutex> lock(d.mutex);
    seq = stream->enqueue(std::move(work), legacy_dependencies(d, *stream));
  }
  if (seq_out != nullptr) *seq_out = seq;
  return seq == 0 ? cudaErrorInvalidResourceHandle : cudaSuccess;
}

cudaError_t submit(cudaStream_t handle, std::function<void()> work) {
  cudaError_t code = cudaSuccess;
  std::shared_ptr<Stream> stream = resolve(handle, &code);
  if (!stream) return code;
  return submit(stream, std::move(work));
}

namespace {

// Runs work at once as the default stream's next work when neither it nor a blocking stream of
// its device has work pending. The device's lock keeps any blocking stream from taking work
// meanwhile, which would otherwise not be ordered against this.
bool run_default_at_once(const std::shared_ptr<Stream>& stream, std::function<void()>& work) {
  Device& d = devices[stream->device];
  std::lock_guard<std::mutex> lock(d.mutex);
  for (const auto& other : d.streams)
    if (other->blocking && !other->idle()) return false;
  return stream->run_if_idle(work);
}

}  // namespace

cudaError_t run_on_default_stream(std::function<void()> work, bool short_work) {
  cudaError_t code = cudaSuccess;
  std::shared_ptr<Stream> stream = resolve(nullptr, &code);
  if (!stream) return code;
  if (short_work && run_default_at_once(stream, work)) return cudaSuccess;
  uint64_t seq = 0;
  code = submit(stream, std::move(work), &seq);
  if (code != cudaSuccess) return code;
  stream->wait(seq);
  return cudaSuccess;
}

cudaStream_t register_stream(std::shared_ptr<Stream> stream) {
  auto handle = reinterpret_cast<cudaStream_t>(stream.get());
  {
    Device& d = devices[stream->device];
    std::lock_guard<std::mutex> lock(d.mutex);
    d.streams.push_back(stream);
  }
  std::lock_guard<std::mutex> lock(registry_mutex);
  registry.emplace(handle, std::move(stream));
  return handle;
}

std::shared_ptr<Stream> unregister_stream(cudaStream_t handle) {
  std::shared_ptr<Stream> stream;
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry.find(handle);
    if (it == registry.end()) return nullptr;
    stream = std::move(it->second);
    registry.erase(it);
  }
  Device& d = devices[stream->device];
  std::lock_guard<std::mutex> lock(d.mutex);
  for (auto it = d.streams.begin(); it != d.streams.end(); ++it) {
    if (*it == stream) {
      d.streams.erase(it);
      break;
    }
  }
  return stream;
}

std::vector<std::shared_ptr<Stream>> device_streams(int device) {
  Device& d = devices[device];
  std::lock_guard<std::mutex> lock(d.mutex);
  std::vector<std::shared_ptr<Stream>> all = d.streams;
  if (d.default_stream) all.push_back(d.default_stream);
  return all;
}

}  // namespace cpudev
