// The CPU device's runtime types: CUDA's names and numeric values, declared for this layer.
#pragma once

#include <cstddef>

// Result of every runtime call. The numbers are CUDA's, so a code printed by the engine means
// the same on both device builds.
enum cudaError_t {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorNoKernelImageForDevice = 209,
  cudaErrorInvalidResourceHandle = 400,
  cudaErrorNotReady = 600,
  cudaErrorLaunchOutOfResources = 701,
  cudaErrorLaunchFailure = 719,
};
typedef cudaError_t cudaError;

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4,
};

enum cudaDeviceAttr {
  cudaDevAttrClockRate = 13,  // kHz
};

enum cudaLimit {
  cudaLimitMallocHeapSize = 2,  // bytes of the heap of device-side malloc
};

enum cudaFuncAttribute {
  cudaFuncAttributePreferredSharedMemoryCarveout = 9,  // percent, -1 = default
};

// Flags of cudaStreamCreateWithFlags.
constexpr unsigned int cudaStreamDefault = 0;
constexpr unsigned int cudaStreamNonBlocking = 1;

// Flags of cudaHostAlloc (all accepted; page-locked memory is plain host memory here).
constexpr unsigned int cudaHostAllocDefault = 0;
constexpr unsigned int cudaHostAllocPortable = 1;
constexpr unsigned int cudaHostAllocMapped = 2;
constexpr unsigned int cudaHostAllocWriteCombined = 4;

// Flags of cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags.
constexpr unsigned int cudaOccupancyDefault = 0;
constexpr unsigned int cudaOccupancyDisableCachingOverride = 1;

// Opaque handles; 0 is the default stream of the calling thread's current device.
struct cpudev_stream;
struct cpudev_event;
typedef cpudev_stream* cudaStream_t;
typedef cpudev_event* cudaEvent_t;

// Launch shape. Unset dimensions are 1.
struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)
      : x(vx), y(vy), z(vz) {}
};

// Device properties: the fields the engine reads and a few neighbours, with CUDA's names.
struct cudaDeviceProp {
  char name[256];                    // "CPU device <ordinal>"
  size_t totalGlobalMem;             // bytes: the device's memory size
  size_t sharedMemPerBlock;          // bytes
  size_t sharedMemPerMultiprocessor; // bytes
  size_t totalConstMem;              // bytes
  int regsPerBlock;
  int warpSize;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  int multiProcessorCount;           // hardware threads / devices, at least 1
  int maxThreadsPerMultiProcessor;   // 1024
  int major;                         // compute capability 8.0
  int minor;
};
