// Polling before sleeping: a wait that usually ends within microseconds saves a wake-up, which
// costs tens of microseconds on a virtual machine, by checking for a while first.
#pragma once

#include <chrono>
#include <thread>

namespace vexa_support {

// Checks done() until it holds or `limit` has passed, yielding the core between checks;
// returns its last value.
template <class Done>
bool poll_for(std::chrono::microseconds limit, Done done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace vexa_support
