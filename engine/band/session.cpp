#include "engine/band/session.h"

#include <string>

#include <cuda_runtime.h>

#include "engine/band/band_call.h"
#include "engine/band/messages.h"
#include "engine/matrix/wmat_compare.h"

namespace BAND_NS {

std::mutex device_session_mtx;

namespace session_impl {

// Frees every device copy; under the lock.
void free_device_copies(DeviceSession& session) {
  for (size_t i = 0; i < session.device.size(); ++i) {
    if (session.device[i] == nullptr) continue;
    CUDA_CHECK(cudaSetDevice(static_cast<int>(i)));
    CUDA_CHECK(cudaFree(session.device[i]));
    session.device[i] = nullptr;
  }
}

// Frees the host copy; under the lock.
void free_host_copy(DeviceSession& session) {
  if (session.wmat == nullptr) return;
  delete session.wmat;
  session.wmat = nullptr;
}

// Forgets the key and the list; under the lock, after the copies are freed.
void clear(DeviceSession& session) {
  session.model = nullptr;
  session.set_count = 0;
  session.wmat = nullptr;
  std::vector<WMAT*>().swap(session.device);
}

// GPUs a prepare serves: all, or the first "gpus" of them when that value is at least 1.
int prepare_gpu_count(const vexa::Param::Impl& param, int available) {
  auto found = param.params.find("gpus");
  if (found == param.params.end()) return available;
  const int wanted = std::stoi(found->second);
  if (wanted < 1) return available;
  return wanted < available ? wanted : available;
}

// Uploads the host copy to the current device; the copy is owned by the caller.
WMAT* upload_device_copy(const WMAT& host) {
  void* block = nullptr;
  if (cudaMalloc(&block, sizeof(WMAT)) != cudaSuccess || block == nullptr) {
    error_exit("Insufficient GPU memory.");
  }
  CUDA_CHECK(cudaMemcpy(block, &host, sizeof(WMAT), cudaMemcpyHostToDevice));
  return static_cast<WMAT*>(block);
}

}  // namespace session_impl

DeviceSession::~DeviceSession() = default;

bool DeviceSession::holds(const ModelKey& other) const {
  return model != nullptr && model == other.model && set_count == other.set_count;
}

void release_session_if_stale(const vexa::Model::Impl& model) {
  std::lock_guard<std::mutex> lock(device_session_mtx);
  if (device_session.model == nullptr) return;
  // The key alone cannot tell a new record at an old address from the old one.
  if (device_session.holds(ModelKey::of(model)) && device_session.wmat != nullptr &&
      wmat_holds_model(*device_session.wmat, model)) {
    return;
  }
  session_impl::free_device_copies(device_session);
  session_impl::free_host_copy(device_session);
  session_impl::clear(device_session);
}

void qubo_releaser() {
  const BandCall call;
  std::lock_guard<std::mutex> lock(device_session_mtx);
  session_impl::free_host_copy(device_session);
  session_impl::free_device_copies(device_session);
  session_impl::clear(device_session);
}

void store_device_copy(int gpu, WMAT* copy) {
  std::lock_guard<std::mutex> lock(device_session_mtx);
  if (static_cast<size_t>(gpu) >= device_session.device.size()) {
    device_session.device.resize(static_cast<size_t>(gpu) + 1, nullptr);
  }
  device_session.device[gpu] = copy;
}

WMAT* take_device_copy(int gpu) {
  std::lock_guard<std::mutex> lock(device_session_mtx);
  if (gpu < 0 || static_cast<size_t>(gpu) >= device_session.device.size()) return nullptr;
  WMAT* copy = device_session.device[gpu];
  device_session.device[gpu] = nullptr;
  return copy;
}

WMAT* borrow_host_matrix(const ModelKey& key) {
  std::lock_guard<std::mutex> lock(device_session_mtx);
  return device_session.holds(key) ? device_session.wmat : nullptr;
}

void keep_session(const ModelKey& key, WMAT* owned_host_copy) {
  std::lock_guard<std::mutex> lock(device_session_mtx);
  if (owned_host_copy != nullptr && device_session.wmat != nullptr &&
      device_session.wmat != owned_host_copy) {
    // Only one host copy per key: a second one would otherwise be lost.
    delete device_session.wmat;
  }
  device_session.model = key.model;
  device_session.set_count = key.set_count;
  if (owned_host_copy != nullptr) device_session.wmat = owned_host_copy;
}

void qubo_preparer(const vexa::Model::Impl& model, const vexa::Param::Impl& param) {
  const BandCall call;
  int available = 0;
  // The runtime reports a machine without devices as an error; here it means nothing to upload.
  const cudaError_t counted = cudaGetDeviceCount(&available);
  if (counted == cudaErrorNoDevice) {
    available = 0;
  } else {
    CUDA_CHECK(counted);
  }
  const int gpus = session_impl::prepare_gpu_count(param, available);
  const ModelKey key = ModelKey::of(model);
  release_session_if_stale(model);
  WMAT* host = borrow_host_matrix(key);
  WMAT* owned = nullptr;
  if (host == nullptr) host = owned = WMAT::build(model);
  for (int gpu = 0; gpu < gpus; ++gpu) {
    WMAT* copy = take_device_copy(gpu);
    if (copy == nullptr) {
      CUDA_CHECK(cudaSetDevice(gpu));
      copy = session_impl::upload_device_copy(*host);
    }
    store_device_copy(gpu, copy);
  }
  keep_session(key, owned);
}

}  // namespace BAND_NS
