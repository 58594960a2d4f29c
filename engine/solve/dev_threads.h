// DEV_THREAD, DEV_THREADS: one thread per GPU, run in four joined phases: init (stream and
// zeroed record table), copy (device parameters, device state, matrix, seeds), kernel (one
// persistent launch, timed) and destruct (frees all but the matrix copy, which goes back to
// the prepared-matrix cache).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include <cuda_runtime.h>

#include "engine/band.h"
#include "engine/records/device_state.h"
#include "engine/records/wmat.h"
#include "support/phase_thread.h"

namespace BAND_NS {

struct DEV_THREAD {
  int32_t gpu;
  vexa_support::PhaseThread thread;  // kept across phases and solves
  WMAT* device_wmat = nullptr;
  cudaStream_t stream = nullptr;  // non-blocking: set-up copies, the launch and its events
  uint64_t* device_seeds = nullptr;
  int32_t* spare = nullptr;       // the kernel's seventh argument, always null
  DeviceState* device_state = nullptr;
  DeviceState written{};  // what device_state holds from the launch: the island arrays
  cudaEvent_t start_event = nullptr;
  cudaEvent_t stop_event = nullptr;
  float kernel_ms = 0;  // kernel time in milliseconds, written by the kernel phase
  // An exception the running phase ended with, kept for the caller's thread (DEV_THREADS::join).
  std::exception_ptr error;

  explicit DEV_THREAD(int gpu);

  // Each starts the phase on a phase thread; the previous phase must have been joined. An
  // exception of the phase ends only the phase and is kept in error.
  void init();
  void copy();
  void kernel();
  void destruct();
  void join();

  void init_func();
  void copy_func();
  void kernel_func();
  void destruct_func();

 private:
  void takeMatrix();
  // The time left to the solve's end, for the kernel's deadline (time_left; 0 without a time
  // limit). Written just before the launch.
  void publishDeadline();
  void start(void (DEV_THREAD::*phase)());
};

struct DEV_THREADS {
  int32_t count;
  std::vector<DEV_THREAD> threads;

  explicit DEV_THREADS(int count);

  // Start the phase on every GPU's thread in order and return at once.
  void init();
  void copy();
  void kernel();
  void destruct();
  // Joins every thread in order, then rethrows the first exception a thread ended with.
  void join();

  // Writes the kill byte of every GPU's device state (synchronous copy on the default stream).
  // Safe from any thread once the copy phase has run.
  void kill();
  // The longest kernel time over the GPUs, in seconds; 0 without GPUs.
  float max_sec() const;
};

// Carve-out percent from VEXA_CARVEOUT, read once per band and process; -1 when unset.
int carveout_from_environment();

}  // namespace BAND_NS
