// Internal: a stream, an in-order queue of work run by its own worker thread, and the
// per-device bookkeeping that gives the default stream CUDA's legacy ordering.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cuda_runtime.h"

namespace cpudev {

class Stream;

// "Run only after work number seq of stream has completed."
struct Dependency {
  std::shared_ptr<Stream> stream;
  uint64_t seq;
};

// Work that cannot run at once is run by the stream's worker, a kept block thread that the
// stream takes at its first such work and gives back when it is shut down.
class Stream {
 public:
  Stream(int device, bool blocking);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Appends work; returns its number (1, 2, ...), or 0 once the stream is shut down. Throws
  // std::system_error when the worker is needed and no thread can be started for it.
  uint64_t enqueue(std::function<void()> work, std::vector<Dependency> deps);
  // Runs work at once on the calling thread when the stream is idle (nothing queued or
  // running), as the stream's next work; false (work not run) otherwise or once shut down.
  // Only for short work on non-blocking streams, which no other stream waits for, or on the
  // default stream under its device's lock (run_on_default_stream).
  template <class Work>
  bool run_if_idle(Work&& work) {
    uint64_t seq = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_ || busy_ || !queue_.empty()) return false;
      seq = ++submitted_;
      busy_ = true;
    }
    work();
    finish(seq);
    return true;
  }
  // Whether every work enqueued so far has completed.
  bool idle();
  // Number of the last work enqueued (0 = none).
  uint64_t tail();
  // Blocks until work number seq has completed.
  void wait(uint64_t seq);
  // Runs the pending work to its end, then stops the worker; later enqueues are refused.
  void shutdown();

  // A kernel failure, kept for every later synchronisation (cudaSuccess when none).
  cudaError_t error() const { return error_.load(std::memory_order_acquire); }
  void set_error(cudaError_t code) { error_.store(code, std::memory_order_release); }

  const int device;
  const bool blocking;  // waits for, and is waited for by, the default stream

 private:
  struct Work {
    uint64_t seq;
    std::vector<Dependency> deps;
    std::function<void()> run;
  };
  void drain();
  void finish(uint64_t seq);

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable completed_;
  std::deque<Work> queue_;
  uint64_t submitted_ = 0;
  uint64_t done_ = 0;
  bool closed_ = false;
  bool busy_ = false;            // work is running, on the worker or inline
  bool worker_running_ = false;  // drain() runs, or is about to, on a block thread
  std::thread::id worker_id_;
  std::condition_variable drained_;
  std::atomic<cudaError_t> error_{cudaSuccess};
};

// The calling thread's current device after checking it exists: cudaErrorNoDevice with no
// devices, cudaErrorInvalidDevice when it lies beyond the count.
cudaError_t current_device(int* device);

// Sets the calling thread's current device without checking (block threads of a launch).
void adopt_device(int device);

// The stream a handle names: 0 -> the current device's default stream. Null result with
// *code set when the handle is not a live stream or there is no current device.
std::shared_ptr<Stream> resolve(cudaStream_t handle, cudaError_t* code);

// Enqueues work on stream with the default stream's ordering: default-stream work first waits
// for the blocking streams of its device, blocking-stream work for the default stream.
// cudaErrorInvalidResourceHandle when the stream has been shut down. *seq (when given) := the
// work's number on the stream.
cudaError_t submit(const std::shared_ptr<Stream>& stream, std::function<void()> work,
                   uint64_t* seq = nullptr);

// submit() on the handle's stream.
cudaError_t submit(cudaStream_t handle, std::function<void()> work);

// submit() on the current device's default stream, then waits for the work to complete.
// Short work runs on the calling thread instead when the default stream and the device's
// blocking streams have nothing pending (the order is the same; a hand-over to the worker and
// back costs more than such work).
cudaError_t run_on_default_stream(std::function<void()> work, bool short_work = false);

// Registers and unregisters streams created by cudaStreamCreateWithFlags. The child of a fork
// starts with no stream: the parent's handles name none there, and each device's default
// stream is made anew.
cudaStream_t register_stream(std::shared_ptr<Stream> stream);
std::shared_ptr<Stream> unregister_stream(cudaStream_t handle);

// Every stream of device, its default stream included (if created).
std::vector<std::shared_ptr<Stream>> device_streams(int device);

}  // namespace cpudev
