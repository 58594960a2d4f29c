// The band's solve entry and its body.
#pragma once

#include "engine/band.h"
#include "engine/band/session.h"
#include "frontend/vexa_records.h"

namespace BAND_NS {

// The band's solve entry in the registry: calls qubo_solver under the band's call lock
// (BandCall), so a second call of the band waits until this one returns.
void band_solve(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                const vexa::Param::Impl& param, const vexa::Sol::Impl* start);

// One solve on the caller's thread: GPU check ("No GPU found."), stale cache release,
// per-solve state, parameters, the search, the hand-over of the matrix to the cache. An
// exception (of a callback handler, or of the standard library) passes to the caller once the
// solve's threads are joined and its records freed; gv and host_gp are then null again.
void qubo_solver(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                 const vexa::Param::Impl& param, const vexa::Sol::Impl* start);

// The two ends of qubo_solver around main_program. begin_solve: GPU check, stale cache
// release, the per-solve state in gv and host_gp, the parameters; returns the model's cache
// key (an exception of set_param frees the state before it passes). end_solve: the matrix
// handed to the cache, gv and host_gp freed.
ModelKey begin_solve(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                     const vexa::Param::Impl& param, const vexa::Sol::Impl* start);
void end_solve(const ModelKey& key);

}  // namespace BAND_NS
