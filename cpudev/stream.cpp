// Streams: work runs strictly in order, at once when the stream is idle and the caller asks
// for it, otherwise on the stream's worker.
#include "stream.h"

#include <system_error>

#include "block_threads.h"

namespace cpudev {

Stream::Stream(int device_ordinal, bool is_blocking)
    : device(device_ordinal), blocking(is_blocking) {}

Stream::~Stream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The last reference died on our own worker, which is past its work: it cannot wait for
    // itself.
    if (worker_running_ && worker_id_ == std::this_thread::get_id()) {
      closed_ = true;
      return;
    }
  }
  shutdown();
}

uint64_t Stream::enqueue(std::function<void()> work, std::vector<Dependency> deps) {
  uint64_t seq = 0;
  bool start_worker = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return 0;
    seq = ++submitted_;
    queue_.push_back(Work{seq, std::move(deps), std::move(work)});
    start_worker = !worker_running_;
    worker_running_ = true;
    queued_.notify_one();
  }
  if (start_worker && !run_on_block_thread([this] { drain(); })) {
    std::lock_guard<std::mutex> lock(mutex_);
    worker_running_ = false;
    closed_ = true;  // the queued work can never run
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return seq;
}

bool Stream::idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !busy_ && queue_.empty();
}

uint64_t Stream::tail() {
  std::lock_guard<std::mutex> lock(mutex_);
  return submitted_;
}

void Stream::wait(uint64_t seq) {
  std::unique_lock<std::mutex> lock(mutex_);
  completed_.wait(lock, [&] { return done_ >= seq; });
}

void Stream::shutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  queued_.notify_one();
  drained_.wait(lock, [&] { return !worker_running_; });
}

void Stream::drain() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    worker_id_ = std::this_thread::get_id();
  }
  for (;;) {
    Work work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return !busy_ && (!queue_.empty() || closed_); });
      if (queue_.empty()) {
        worker_running_ = false;
        drained_.notify_all();  // the last touch of this stream: shutdown() may now end it
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    for (const Dependency& dep : work.deps) dep.stream->wait(dep.seq);
    work.deps.clear();
    work.run();
    work.run = nullptr;  // release captured buffers before the work counts as done
    finish(work.seq);
  }
}

void Stream::finish(uint64_t seq) {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = seq;
  busy_ = false;
  completed_.notify_all();
  queued_.notify_one();
}

}  // namespace cpudev
