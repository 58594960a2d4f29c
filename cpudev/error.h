// Internal: recording a failing result as the calling thread's last error.
#pragma once

#include "cuda_runtime.h"

namespace cpudev {

// Makes code the calling thread's last error unless it is cudaSuccess; returns code, so a call
// ends with `return fail(code);`.
cudaError_t fail(cudaError_t code);

}  // namespace cpudev
