// HOST_THREAD, HOST_THREADS: one thread per island, run in three joined phases: init (random
// pool), set (ring pointers and first hand-outs) and main (the island loop).
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "engine/band.h"
#include "engine/islands/island.h"
#include "support/phase_thread.h"

namespace BAND_NS {

struct HOST_THREAD {
  int32_t index;       // position of the island in ALLISLAND::islands
  ISLAND* island;      // not owned
  vexa_support::PhaseThread thread;  // the running phase, on a thread kept across solves
  // An exception the running phase ended with (of a callback handler, say), kept for the
  // caller's thread (HOST_THREADS::join).
  std::exception_ptr error;

  explicit HOST_THREAD(int index);

  // Each starts the phase on a phase thread; the previous phase must have been joined. An
  // exception ends only the phase and is kept in error; one of the island loop also ends the
  // search (the kill flag and the kill byte), so that every other thread of the phase ends
  // and can be joined.
  void init();
  void set();
  void main();
  void join();

  void init_func();
  void set_func();
  void main_func();

 private:
  void start(void (HOST_THREAD::*phase)());
  // The end sequence of the loop: stop records, then the drain of outstanding results.
  void finish();
  // Generation change, cleared bests, re-randomised pool.
  void restartIsland();
  // Sets restart of every island when the schedule's next restart has come.
  void checkSchedule();
  // Builds the next hand-out with generator g (the generator table) into the send record.
  void generate(int8_t g);
  bool targetReached() const;
};

struct HOST_THREADS {
  int32_t count;
  std::vector<HOST_THREAD> threads;

  // One HOST_THREAD per island of GLOBAL_VARS::allisland, in index order.
  explicit HOST_THREADS(int count);

  // Start the phase on every island thread in index order and return at once.
  void init();
  void set();
  void main();
  // Joins every thread in index order, then rethrows the first exception a thread ended with.
  void join();
};

}  // namespace BAND_NS
