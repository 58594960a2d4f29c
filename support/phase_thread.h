// The engine's phase threads: a phase of a solve (a GPU's or an island's set-up, search or
// tear-down) runs on a host thread kept for later phases and solves, started and joined like
// a std::thread. A solve runs four phases on a thread per GPU and per island; new threads for
// each cost more than a small model's whole search.
#pragma once

#include <functional>
#include <future>

namespace vexa_support {

class PhaseThread {
 public:
  // Starts task; the previous task must have been joined. Throws std::system_error when no
  // thread can be started, as std::thread does.
  void start(std::function<void()> task);
  // Waits for the started task to end (polling for the first 300 µs) and rethrows what it
  // threw; returns at once when none is outstanding.
  void join();
  bool joinable() const { return done_.valid(); }

 private:
  std::future<void> done_;
};

}  // namespace vexa_support
