// The stream calls of the runtime.
#include "error.h"
#include "stream.h"

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
  // Flags above cudaStreamNonBlocking are refused; a stream made with cudaStreamDefault is
  // blocking, so its work is ordered against the device's default stream.
  if (stream == nullptr || flags > cudaStreamNonBlocking) return cpudev::fail(cudaErrorInvalidValue);
  int device = 0;
  cudaError_t code = cpudev::current_device(&device);
  if (code != cudaSuccess) return cpudev::fail(code);
  *stream = cpudev::register_stream(
      std::make_shared<cpudev::Stream>(device, flags == cudaStreamDefault));
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  if (stream == nullptr) return cpudev::fail(cudaErrorInvalidResourceHandle);
  // Unregistering first makes later lookups of the handle fail; shutdown then runs the work still
  // queued to its end before returning.
  std::shared_ptr<cpudev::Stream> owned = cpudev::unregister_stream(stream);
  if (!owned) return cpudev::fail(cudaErrorInvalidResourceHandle);
  owned->shutdown();
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t handle) {
  cudaError_t code = cudaSuccess;
  std::shared_ptr<cpudev::Stream> stream = cpudev::resolve(handle, &code);
  if (!stream) return cpudev::fail(code);
  uint64_t seq = 0;
  // On the default stream an empty work item picks up the wait for the blocking streams.
  if (stream->blocking && handle == nullptr) {
    code = cpudev::submit(stream, [] {}, &seq);
    if (code != cudaSuccess) return cpudev::fail(code);
  } else {
    // Waiting for the last enqueued number covers all earlier work in order; with nothing enqueued
    // it is 0 and the wait returns at once.
    seq = stream->tail();
  }
  stream->wait(seq);
  return cpudev::fail(stream->error());
}
