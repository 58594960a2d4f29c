#include "session.h"

#include <string>

#include <cuda_runtime.h>

#include "messages.h"

namespace BAND_NS {

std::mutex device_session_mtx;

namespace session_impl {

// Weights sampled beyond the diagonal for the key's fingerprint.
constexpr int64_t KEY_SAMPLES = 4096;

uint64_t mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash;
}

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
  session.key = ModelKey{};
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

ModelKey ModelKey::of(const vexa::Model::Impl& model) {
  ModelKey key;
  key.model = &model;
  key.set_count = model.set_count;
  key.n = model.n;
  key.bits = model.bits;
  key.data = model.mat.data;
  const vexa::MAT& mat = model.mat;
  const uint32_t n = mat.n < static_cast<uint32_t>(model.n) ? mat.n : model.n;
  uint64_t hash = session_impl::mix(0, n);
  for (uint32_t i = 0; i < n; ++i) hash = session_impl::mix(hash, mat.getter(mat, i, i));
  // A fixed pseudo-random sample, so equal matrices always give equal fingerprints.
  const uint64_t pairs = static_cast<uint64_t>(n) * n;
  const uint64_t samples = pairs < session_impl::KEY_SAMPLES ? pairs : session_impl::KEY_SAMPLES;
  uint64_t state = 0x2545f4914f6cdd1dull;
  for (uint64_t s = 0; s < samples; ++s) {
    state = xor_shift(state);
    const uint64_t at = pairs <= session_impl::KEY_SAMPLES ? s : state % pairs;
    hash = session_impl::mix(hash, mat.getter(mat, static_cast<uint32_t>(at / n), static_cast<uint32_t>(at % n)));
  }
  key.fingerprint = hash;
  return key;
}

bool ModelKey::operator==(const ModelKey& other) const {
  return model == other.model && set_count == other.set_count && n == other.n &&
         bits == other.bits && data == other.data && fingerprint == other.fingerprint;
}

DeviceSession::~DeviceSession() = default;

bool DeviceSession::holds(const ModelKey& other) const {
  return model != nullptr && key == other;
}

void release_session_if_stale(const ModelKey& key) {
  std::lock_guard<std::mutex> lock(device_session_mtx);
  if (device_session.model == nullptr || device_session.holds(key)) return;
  session_impl::free_device_copies(device_session);
  session_impl::free_host_copy(device_session);
  session_impl::clear(device_session);
}

void release_session_if_stale(const vexa::Model::Impl& model) {
  release_session_if_stale(ModelKey::of(model));
}

void qubo_releaser() {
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
  device_session.key = key;
  if (owned_host_copy != nullptr) device_session.wmat = owned_host_copy;
}

void qubo_preparer(const vexa::Model::Impl& model, const vexa::Param::Impl& param) {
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
  release_session_if_stale(key);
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
