// Errors, progress output and the random helpers of a band. Every function may be called from
// any thread of a solve; the two error functions end the whole process.
#pragma once

#include <cstdint>
#include <string>

#include <cuda_runtime.h>

#include "engine/band.h"

namespace BAND_NS {

// Writes "Error: ", message and an end of line (flushed) to standard error, then ends the
// process with exit status 1 (exit handlers and static destructors run).
[[noreturn]] void error_exit(const std::string& message);

// Writes "[CUDA Error] <description> (code: <code>) at qubo line <line>" (flushed) to standard
// error and ends the process with the code as its exit status.
[[noreturn]] void cuda_error_exit(cudaError_t code, int line);

// The CUDA result check: nothing for cudaSuccess, else cuda_error_exit(code, line).
inline void cuda_check(cudaError_t code, int line) {
  if (code != cudaSuccess) cuda_error_exit(code, line);
}

// Checks the result of one runtime call, reporting the line of the call site.
#define CUDA_CHECK(call) ::BAND_NS::cuda_check((call), __LINE__)

// printf-style output to standard error when gv->verbose is at least 1 (resp. 2). Only
// while a solve runs: both read the band global gv.
void write_stderr1(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_stderr2(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system clock now, in nanoseconds since its epoch: the clock of every engine time
// reading and the seed source.
uint64_t time4random();

// time4random as a signed reading, which differences of readings need.
inline int64_t now_ns() { return static_cast<int64_t>(time4random()); }

// The seconds from reading `from` to reading `to` (negative when to comes first).
inline double seconds_between(int64_t from, int64_t to) {
  return static_cast<double>(to - from) / 1e9;
}

// One 64-bit xorshift step (shifts 13, 7, 17); 0 stays 0.
constexpr uint64_t xor_shift(uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

}  // namespace BAND_NS
