/*
 * Defines the band's call lock and the per-thread handler mark. The constructor checks the mark
 * before it locks, so a handler that re-enters its band exits instead of waiting on itself.
 */
#include "engine/band/band_call.h"

#include <string>

#include "engine/band/messages.h"

namespace BAND_NS {

namespace band_call_impl {

std::mutex call_mutex;
thread_local bool in_handler = false;

}  // namespace band_call_impl

BandCall::BandCall() {
  if (band_call_impl::in_handler) {
    error_exit("A callback handler must not call the solver for a model of its own solve's band (" +
               std::to_string(N) + "): the call would wait for that solve to end.");
  }
  // Held until the BandCall is destroyed.
  lock_ = std::unique_lock<std::mutex>(band_call_impl::call_mutex);
}

BandCall::~BandCall() = default;

HandlerScope::HandlerScope() { band_call_impl::in_handler = true; }

HandlerScope::~HandlerScope() { band_call_impl::in_handler = false; }

}  // namespace BAND_NS
