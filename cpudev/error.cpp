// Result codes: their descriptions and the calling thread's last error.
#include "error.h"
#include "thread_state.h"

namespace cpudev {

cudaError_t fail(cudaError_t code) {
  // A success never overwrites a recorded error, so a failure stays visible to cudaGetLastError
  // through later successful calls.
  if (code != cudaSuccess) thread_state.last_error = code;
  return code;
}

}  // namespace cpudev

cudaError_t cudaGetLastError() {
  cudaError_t code = cpudev::thread_state.last_error;
  // Reading clears the error: a second call returns cudaSuccess until another call fails.
  cpudev::thread_state.last_error = cudaSuccess;
  return code;
}

const char* cudaGetErrorString(cudaError_t code) {
  switch (code) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of device or page-locked memory";
    case cudaErrorInvalidConfiguration: return "invalid launch shape";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction";
    case cudaErrorInvalidDeviceFunction: return "invalid kernel function";
    case cudaErrorNoDevice: return "no CPU device configured";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorNoKernelImageForDevice:
      return "no kernel image is available for execution on the device";
    case cudaErrorInvalidResourceHandle: return "invalid stream or event handle";
    case cudaErrorNotReady: return "work not completed yet";
    case cudaErrorLaunchOutOfResources: return "too many blocks for one launch";
    case cudaErrorLaunchFailure: return "kernel failed while running";
  }
  // Reached by any code that has no case in the switch.
  return "unrecognized error code";
}
