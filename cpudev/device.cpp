// Devices: count, properties, the current device, whole-device synchronisation, occupancy.
#include <cstdio>
#include <cstring>

#include "config.h"
#include "error.h"
#include "stream.h"

namespace {

// Threads one multiprocessor holds. It is reported in the properties and divided by the block size
// for occupancy: a block of 256 threads gives 1024 / 256 = 4 blocks.
constexpr int kThreadsPerMultiprocessor = 1024;
constexpr size_t kSharedMemPerMultiprocessor = 100 * 1024;

// Valid ordinals run from 0 to device_count() - 1. A negative ordinal, or one at or past the
// count, fails.
bool valid_device(int device) { return device >= 0 && device < cpudev::device_count(); }

// With no devices configured, every ordinal reports cudaErrorNoDevice rather than
// cudaErrorInvalidDevice.
cudaError_t device_error() {
  return cpudev::device_count() == 0 ? cudaErrorNoDevice : cudaErrorInvalidDevice;
}

}  // namespace

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  *count = cpudev::device_count();
  // The count is written even when it is zero, so the caller sees 0 together with
  // cudaErrorNoDevice, which also becomes the last error.
  return *count == 0 ? cpudev::fail(cudaErrorNoDevice) : cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (prop == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  if (!valid_device(device)) return cpudev::fail(device_error());
  // Zeroes every field that is not set below. Apart from the name, global memory and
  // multiprocessor count, the description is the same for every device.
  std::memset(prop, 0, sizeof *prop);
  std::snprintf(prop->name, sizeof prop->name, "CPU device %d", device);
  prop->totalGlobalMem = cpudev::device_memory();
  prop->sharedMemPerBlock = 48 * 1024;
  prop->sharedMemPerMultiprocessor = kSharedMemPerMultiprocessor;
  prop->totalConstMem = 64 * 1024;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->maxThreadsPerBlock = 1024;
  prop->maxThreadsDim[0] = 1024;
  prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 0x7fffffff;
  prop->maxGridSize[1] = 65535;
  prop->maxGridSize[2] = 65535;
  prop->multiProcessorCount = cpudev::multiprocessors();
  prop->maxThreadsPerMultiProcessor = kThreadsPerMultiprocessor;
  prop->major = 8;
  prop->minor = 0;
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
  // Only the clock rate is answered. Any other attribute fails as an invalid value before the
  // device is checked.
  if (value == nullptr || attr != cudaDevAttrClockRate) return cpudev::fail(cudaErrorInvalidValue);
  if (!valid_device(device)) return cpudev::fail(device_error());
  *value = cpudev::host_clock_khz();
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  // The ordinal is checked before it is adopted, so a failing call leaves the current device
  // unchanged.
  if (!valid_device(device)) return cpudev::fail(device_error());
  cpudev::adopt_device(device);
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return cpudev::fail(cudaErrorInvalidValue);
  // Passing the result through fail makes a failure of current_device the last error as well.
  return cpudev::fail(cpudev::current_device(device));
}

cudaError_t cudaDeviceSynchronize() {
  int device = 0;
  cudaError_t code = cpudev::current_device(&device);
  if (code != cudaSuccess) return cpudev::fail(code);
  // Every stream of the current device is waited on, even after one has failed. The code returned
  // is the error of the last stream in this order that holds one.
  for (const auto& stream : cpudev::device_streams(device)) {
    stream->wait(stream->tail());
    if (stream->error() != cudaSuccess) code = stream->error();
  }
  return cpudev::fail(code);
}

cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* blocks, const void* func,
                                                                   int block_size, size_t,
                                                                   unsigned int flags) {
  if (blocks == nullptr || block_size <= 0 || flags > cudaOccupancyDisableCachingOverride)
    return cpudev::fail(cudaErrorInvalidValue);
  if (func == nullptr) return cpudev::fail(cudaErrorInvalidDeviceFunction);
  int device = 0;
  cudaError_t code = cpudev::current_device(&device);
  if (code != cudaSuccess) return cpudev::fail(code);
  *blocks = kThreadsPerMultiprocessor / block_size;
  const int limit = cpudev::occupancy_limit();
  if (limit > 0 && limit < *blocks) *blocks = limit;
  return cudaSuccess;
}

cudaError_t cudaFuncSetAttribute(const void* func, cudaFuncAttribute attr, int value) {
  if (func == nullptr) return cpudev::fail(cudaErrorInvalidDeviceFunction);
  // Only the carveout attribute is accepted, with values from -1 to 100. An accepted value changes
  // nothing here.
  if (attr != cudaFuncAttributePreferredSharedMemoryCarveout || value < -1 || value > 100)
    return cpudev::fail(cudaErrorInvalidValue);
  return cudaSuccess;
}
