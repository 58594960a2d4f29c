// The CPU device's runtime: the CUDA runtime calls the engine makes, with CUDA's names,
// signatures and numeric error codes, served by host memory and host threads. Only the CPU
// build sees this header (its directory comes first on the include path); the CUDA build uses
// the toolkit's own runtime.
//
// Devices: VEXA_CPUDEV_GPUS simulated devices (default 1, 0 = none), each with
// VEXA_CPUDEV_MEMORY bytes of device memory (default: the machine's memory);
// VEXA_CPUDEV_OCCUPANCY = k (k >= 1) caps the resident blocks per multiprocessor (occupancy
// query and launches, cpudev_launch.h); VEXA_CPUDEV_NO_IMAGE = i makes every launch on device
// i fail with cudaErrorNoKernelImageForDevice. All are read at the first call (tests re-read
// them through cpudev::reload_config(), cpudev_stats.h).
//
// Threads: every call may be made from any thread. As in CUDA, the current device and the last
// error belong to the calling thread; a new thread starts on device 0 with no error.
//
// Errors: every call returns cudaSuccess or a code of cudaError_t, and a failing call also
// becomes the calling thread's last error (cudaGetLastError). An exception that escapes a
// kernel makes the launch fail: its stream reports cudaErrorLaunchFailure from then on.
#pragma once

#include <cstddef>

#include "cpudev_types.h"

#include "cpudev_launch.h"
#include "device_qualifiers.h"

// ---- Errors ----

// Returns and clears the calling thread's last error (cudaSuccess when there is none).
cudaError_t cudaGetLastError();

// A static description of code; unknown codes get "unrecognized error code". Never null.
const char* cudaGetErrorString(cudaError_t code);

// ---- Devices ----

// *count := the number of devices. With none: *count = 0 and cudaErrorNoDevice.
cudaError_t cudaGetDeviceCount(int* count);

// Fills *prop for device (0-based). cudaErrorInvalidDevice for a device outside the count.
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);

// *value := attribute attr of device. Served: cudaDevAttrClockRate (kHz). Other attributes
// give cudaErrorInvalidValue.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);

// Makes device the calling thread's current device.
cudaError_t cudaSetDevice(int device);

// *device := the calling thread's current device (0 until the thread sets one).
cudaError_t cudaGetDevice(int* device);

// Waits until all work of every stream of the current device has completed; reports a failed
// kernel of any of them.
cudaError_t cudaDeviceSynchronize();

// ---- Limits ----

// Sets limit of the current device. Served: cudaLimitMallocHeapSize, the bytes that kernels may
// hold at once from device-side allocation (cpudev::heap_allocate). Other limits give
// cudaErrorInvalidValue.
cudaError_t cudaDeviceSetLimit(cudaLimit limit, size_t value);

// *value := limit of the current device; the heap size is the device's memory size until set.
cudaError_t cudaDeviceGetLimit(size_t* value, cudaLimit limit);

// ---- Memory ----
// Device and page-locked memory are both host memory aligned to 256 bytes; any pointer the
// layer returns is usable from the host and from kernels. Device memory counts against the
// device's memory size; page-locked memory does not.

// *ptr := size bytes of device memory of the current device (uninitialised; null for size 0).
// cudaErrorMemoryAllocation when the device's memory would be exceeded.
cudaError_t cudaMalloc(void** ptr, size_t size);

// Frees device memory from cudaMalloc; null is a no-op; any other pointer is
// cudaErrorInvalidValue.
cudaError_t cudaFree(void* ptr);

// *ptr := size bytes of page-locked host memory; cudaErrorMemoryAllocation on failure.
cudaError_t cudaMallocHost(void** ptr, size_t size);

// As cudaMallocHost; flags are a combination of cudaHostAlloc* values.
cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags);

// Frees page-locked memory from cudaMallocHost or cudaHostAlloc; null is a no-op.
cudaError_t cudaFreeHost(void* ptr);

// Synchronous copy on the default stream of the current device: returns when the bytes have
// landed. Like CUDA's legacy default stream it first waits for the pending work of the
// device's blocking streams, never for non-blocking ones.
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind);

// Enqueues the copy on stream (0 = the default stream) and returns at once; both buffers
// must stay valid until the stream has run it.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream = 0);

// Synchronous fill of count bytes with the byte value, on the default stream (as cudaMemcpy).
cudaError_t cudaMemset(void* ptr, int value, size_t count);

// Enqueues the fill on stream and returns at once.
cudaError_t cudaMemsetAsync(void* ptr, int value, size_t count, cudaStream_t stream = 0);

namespace cpudev::detail {
cudaError_t copy_to_symbol(void* symbol, size_t symbol_size, const void* src, size_t count,
                           size_t offset, cudaMemcpyKind kind);
}

// Synchronous copy into a device variable (in this build a host variable) at byte offset, on
// the default stream. cudaErrorInvalidValue when offset + count passes the variable's end.
template <class T>
cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, size_t count, size_t offset = 0,
                               cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
  return cpudev::detail::copy_to_symbol(const_cast<T*>(&symbol), sizeof(T), src, count, offset,
                                        kind);
}

// ---- Streams ----

// *stream := a new stream of the current device. flags: cudaStreamDefault (waits for and is
// waited for by the default stream) or cudaStreamNonBlocking (independent of it).
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);

// Waits for the stream's pending work, then destroys it. The handle is invalid afterwards.
cudaError_t cudaStreamDestroy(cudaStream_t stream);

// Waits until all work enqueued on stream so far has completed; reports a failed kernel.
cudaError_t cudaStreamSynchronize(cudaStream_t stream);

// ---- Events ----

// *event := a new event, not yet recorded.
cudaError_t cudaEventCreate(cudaEvent_t* event);

// Enqueues the event on stream: it completes, and takes its time stamp, when the stream's
// earlier work has completed.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = 0);

// Waits until the event's last recording has completed (at once when never recorded);
// reports a failed kernel that ran before it on its stream.
cudaError_t cudaEventSynchronize(cudaEvent_t event);

// *ms := time from start to end in milliseconds (steady clock, sub-microsecond resolution).
// cudaErrorInvalidResourceHandle when either was never recorded, cudaErrorNotReady when
// either has not completed yet.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);

// Destroys the event (a pending recording still completes harmlessly).
cudaError_t cudaEventDestroy(cudaEvent_t event);

// ---- Kernel attributes and occupancy ----
// A kernel of this build is a host function; func only has to be non-null.

// Accepts cudaFuncAttributePreferredSharedMemoryCarveout with a value of -1 (default) to 100
// (percent); the CPU device has no carve-out, so the value has no further effect.
cudaError_t cudaFuncSetAttribute(const void* func, cudaFuncAttribute attr, int value);

template <class T>
cudaError_t cudaFuncSetAttribute(T* func, cudaFuncAttribute attr, int value) {
  return cudaFuncSetAttribute(reinterpret_cast<const void*>(func), attr, value);
}

// *blocks := resident blocks per multiprocessor of the current device at block_size threads:
// maxThreadsPerMultiProcessor / block_size (the CPU device has no register or shared-memory
// limit), or VEXA_CPUDEV_OCCUPANCY when that is smaller. flags: cudaOccupancyDefault or
// cudaOccupancyDisableCachingOverride.
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* blocks, const void* func,
                                                                   int block_size,
                                                                   size_t dynamic_smem,
                                                                   unsigned int flags);

template <class T>
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* blocks, T func,
                                                                   int block_size,
                                                                   size_t dynamic_smem,
                                                                   unsigned int flags) {
  return cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(
      blocks, reinterpret_cast<const void*>(func), block_size, dynamic_smem, flags);
}
