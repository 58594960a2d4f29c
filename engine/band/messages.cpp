/*
 * Implements the band's error exits, progress output gated by verbosity, and the clock reading.
 * Both print helpers share one va_list worker, which stays silent outside a solve, while gv is
 * null.
 */
#include "engine/band/messages.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/solve/global_vars.h"

namespace BAND_NS {

void error_exit(const std::string& message) {
  std::fprintf(stderr, "Error: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

void cuda_error_exit(cudaError_t code, int line) {
  std::fprintf(stderr, "[CUDA Error] %s (code: %d) at qubo line %d\n", cudaGetErrorString(code),
               static_cast<int>(code), line);
  std::fflush(stderr);
  std::exit(static_cast<int>(code));
}

namespace messages_impl {

void write_stderr_at(int level, const char* format, va_list args) {
  // Verbosity 1 prints only write_stderr1 messages; 2 or more prints both levels.
  if (gv == nullptr || gv->verbose < level) return;
  std::vfprintf(stderr, format, args);
}

}  // namespace messages_impl

void write_stderr1(const char* format, ...) {
  va_list args;
  va_start(args, format);
  messages_impl::write_stderr_at(1, format, args);
  va_end(args);
}

void write_stderr2(const char* format, ...) {
  va_list args;
  va_start(args, format);
  messages_impl::write_stderr_at(2, format, args);
  va_end(args);
}

uint64_t time4random() {
  // Uses system_clock, so readings follow changes to the system time, and differences between
  // readings follow them too.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace BAND_NS
