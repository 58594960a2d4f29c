// The band's solve entry, and its start-up: the empty prepared-matrix cache, then the
// registration with the engine's registry. The name tables are compile-time constants.
#include "engine/band/band_solve.h"

#include "engine/band/band_call.h"
#include "engine/band/messages.h"
#include "engine/band/session.h"
#include "engine/multi/qubo_multi.h"
#include "engine/params/params.h"
#include "engine/solve/global_vars.h"
#include "engine/solve/main_program.h"

namespace BAND_NS {

DeviceSession device_session;

namespace band_solve_impl {

// Registers the band once the cache above exists (same unit, so it is initialised first).
const struct BandStartup {
  BandStartup() { qubo_multi::register_band(N, band_solve, qubo_preparer, qubo_releaser); }
} band_startup;

}  // namespace band_solve_impl

void band_solve(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                const vexa::Param::Impl& param, const vexa::Sol::Impl* start) {
  const BandCall call;
  qubo_solver(out, model, param, start);
}

ModelKey begin_solve(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                     const vexa::Param::Impl& param, const vexa::Sol::Impl* start) {
  int available = 0;
  if (cudaGetDeviceCount(&available) != cudaSuccess || available == 0) {
    error_exit("No GPU found.");
  }
  const ModelKey key = ModelKey::of(model);
  release_session_if_stale(model);
  gv = new GLOBAL_VARS(out, model, param, start);
  try {
    gv->available_gpus = available;
    host_gp = new GPU_PARAMS{};
    set_param(*gv, *host_gp);
  } catch (...) {
    end_solve(key);
    throw;
  }
  if (gv->gpus == 0) gv->gpus = gv->available_gpus;
  return key;
}

void end_solve(const ModelKey& key) {
  // The matrix outlives the solve in the cache; the device threads gave back their copies.
  keep_session(key, gv->owns_wmat ? gv->wmat : nullptr);
  gv->owns_wmat = false;
  delete gv;
  gv = nullptr;
  delete host_gp;
  host_gp = nullptr;
}

void qubo_solver(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                 const vexa::Param::Impl& param, const vexa::Sol::Impl* start) {
  const ModelKey key = begin_solve(out, model, param, start);
  try {
    main_program();
  } catch (...) {
    // main_program has ended its threads and given the device copies back; the host copy is
    // still the record's matrix, so the cache keeps it as after any solve.
    end_solve(key);
    throw;
  }
  end_solve(key);
}

}  // namespace BAND_NS
