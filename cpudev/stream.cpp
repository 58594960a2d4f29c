// Streams: one worker thread each, running its work strictly in order.
#include "stream.h"

namespace cpudev {

Stream::Stream(int device_ordinal, bool is_blocking)
    : device(device_ordinal), blocking(is_blocking), worker_([this] { drain(); }) {}

Stream::~Stream() {
  if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();  // the last reference died on our own worker; it is past its work
    return;
  }
  shutdown();
}

uint64_t Stream::enqueue(std::function<void()> work, std::vector<Dependency> deps) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return 0;
  uint64_t seq = ++submitted_;
  queue_.push_back(Work{seq, std::move(deps), std::move(work)});
  queued_.notify_one();
  return seq;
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    queued_.notify_one();
  }
  if (worker_.joinable()) worker_.join();
}

void Stream::drain() {
  for (;;) {
    Work work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return !busy_ && (!queue_.empty() || closed_); });
      if (queue_.empty()) return;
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
