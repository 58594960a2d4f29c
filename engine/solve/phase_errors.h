// The exceptions of a thread phase: each phase thread (DEV_THREAD, HOST_THREAD) keeps the
// exception its phase ended with in `error`, for the caller's thread.
#pragma once

#include <exception>
#include <vector>

#include "engine/band.h"

namespace BAND_NS {

// Joins every thread in order, then rethrows the first exception one of them ended with (and
// forgets it, so that a later join does not throw it again).
template <class Thread>
void join_rethrowing_first(std::vector<Thread>& threads) {
  for (Thread& t : threads) t.join();
  for (Thread& t : threads) {
    if (t.error == nullptr) continue;
    std::exception_ptr first = std::move(t.error);
    t.error = nullptr;
    std::rethrow_exception(first);
  }
}

}  // namespace BAND_NS
