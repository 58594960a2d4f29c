// Result codes: their numbers, descriptions and the per-thread last error.
#include <set>
#include <string>
#include <thread>

#include "runtime_env.h"

namespace {

TEST(Error, EveryCodeHasItsNumberAndOwnDescription) {
  struct Case {
    cudaError_t code;
    int number;
  };
  // Each code must equal its number, and each description must be non-empty, differ from the
  // unknown-code text and differ from every other.
  constexpr Case cases[] = {
      {cudaSuccess, 0},
      {cudaErrorInvalidValue, 1},
      {cudaErrorMemoryAllocation, 2},
      {cudaErrorInvalidConfiguration, 9},
      {cudaErrorInvalidMemcpyDirection, 21},
      {cudaErrorInvalidDeviceFunction, 98},
      {cudaErrorNoDevice, 100},
      {cudaErrorInvalidDevice, 101},
      {cudaErrorNoKernelImageForDevice, 209},
      {cudaErrorInvalidResourceHandle, 400},
      {cudaErrorNotReady, 600},
      {cudaErrorLaunchOutOfResources, 701},
      {cudaErrorLaunchFailure, 719},
  };
  // A code outside the set gets the fixed unknown text, which no listed code may share.
  const std::string unknown = cudaGetErrorString(cudaError_t(12345));
  EXPECT_EQ(unknown, "unrecognized error code");
  std::set<std::string> texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(int(c.code), c.number);
    std::string text = cudaGetErrorString(c.code);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, unknown);
    texts.insert(text);
  }
  // The set holds as many texts as there are cases only if no two codes share a description.
  EXPECT_EQ(texts.size(), std::size(cases));
}

TEST(Error, LastErrorIsPerThreadAndClearedByReading) {
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(nullptr, 1), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMalloc(&p, 8), cudaSuccess);  // success keeps the earlier error
  // Starting as a failure code shows that the other thread really wrote its own, empty last error.
  cudaError_t other = cudaErrorLaunchFailure;
  std::thread([&] { other = cudaGetLastError(); }).join();
  EXPECT_EQ(other, cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  // Reading the last error clears it, so the second read gives cudaSuccess.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
}

}  // namespace
