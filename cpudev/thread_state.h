// Internal: the CPU device's per-thread state (current device, last error, the running block's
// context), in one record, so that a block fiber can carry its own (block_fibers.cpp).
#pragma once

#include "cpudev_launch.h"
#include "cpudev_types.h"

// In the static TLS block. The layer is linked into the engine library, which is opened with
// dlopen: plain thread_local there is allocated per thread on first use and reached through
// __tls_get_addr, and LeakSanitizer (GCC 12) at times crashes at exit walking that storage of
// the kept block threads. A few words fit the static TLS that the loader keeps for such
// libraries.
// The SIMT build (CPUDEV_DYNAMIC_TLS) keeps the default model: a single initial-exec variable
// puts the library's whole TLS segment in the static block, and there that segment holds the
// kernels' block-shared storage (thread_local, cpudev_simt_device.h), tens of KiB, beyond what
// the loader keeps. That build has no sanitizers.
#ifdef CPUDEV_DYNAMIC_TLS
#define CPUDEV_THREAD_STATE thread_local
#else
#define CPUDEV_THREAD_STATE thread_local __attribute__((tls_model("initial-exec")))
#endif

namespace cpudev {

struct ThreadState {
  int device = 0;  // the current device
  cudaError_t last_error = cudaSuccess;
  const BlockContext* block = nullptr;  // inside a launch's kernel(): the running block
};

extern CPUDEV_THREAD_STATE ThreadState thread_state;

}  // namespace cpudev
