// What kind of build the tests run in, for tests that size their work or their time bounds by
// it: the sanitizer builds slow every solve about tenfold, and the SIMT build (VEXA_SIMT) runs
// the search kernel's GPU branch a GPU thread at a time, as fibers of the CPU device, orders of
// magnitude slower than the CPU build.
#pragma once

namespace build_kind {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

#ifdef VEXA_SIMT
inline constexpr bool SLOW_DEVICE = true;
#else
inline constexpr bool SLOW_DEVICE = false;
#endif

}  // namespace build_kind
