// The band's solve entry and its body.
#pragma once

#include "../frontend/vexa_records.h"
#include "band.h"

namespace BAND_NS {

// The band's solve entry in the registry: calls qubo_solver.
void band_solve(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                const vexa::Param::Impl& param, const vexa::Sol::Impl* start);

// One solve on the caller's thread: GPU check ("No GPU found."), stale cache release,
// per-solve state, parameters, the search, the hand-over of the matrix to the cache.
void qubo_solver(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                 const vexa::Param::Impl& param, const vexa::Sol::Impl* start);

}  // namespace BAND_NS
