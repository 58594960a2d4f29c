// Internal: how the CPU device keeps its per-thread state (current device, last error, the
// running block's context).
#pragma once

// In the static TLS block. The layer is linked into the engine library, which is opened with
// dlopen: plain thread_local there is allocated per thread on first use and reached through
// __tls_get_addr, and LeakSanitizer (GCC 12) at times crashes at exit walking that storage of
// the kept block threads. A few words fit the static TLS that the loader keeps for such
// libraries.
#define CPUDEV_THREAD_STATE thread_local __attribute__((tls_model("initial-exec")))
