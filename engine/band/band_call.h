// BandCall: one solve, prepare or release call of a band at a time. The band's per-solve
// state (gv, host_gp) and its prepared-matrix cache serve one call, so each call holds the
// band's call lock from its start to its return; a call of another thread waits for it.
//
// A callback handler runs inside its solve's call (on the caller's thread for "init", on an
// island thread for "new" and "alarm"); were it to call the same band it would wait for
// itself. HandlerScope marks the thread while a handler runs, and a BandCall made on a marked
// thread ends the process with a message instead.
#pragma once

#include <mutex>

#include "engine/band.h"

namespace BAND_NS {

class BandCall {
 public:
  // Waits until no other call of the band runs. On a thread that runs a handler of this
  // band's solve: error_exit with "A callback handler must not call the solver for a model of
  // its own solve's band (<N>): the call would wait for that solve to end.".
  BandCall();
  ~BandCall();
  BandCall(const BandCall&) = delete;
  BandCall& operator=(const BandCall&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Marks the calling thread as running a callback handler of this band for its lifetime.
class HandlerScope {
 public:
  HandlerScope();
  ~HandlerScope();
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
};

}  // namespace BAND_NS
