// The engine's band registry: every band registers (N, solve, prepare, release) at library
// load; the entry points route each call to the smallest band that holds the model. Compiled
// once per library, outside every band namespace.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/vexa_records.h"

#define QUBO_EXPORT __attribute__((visibility("default")))

namespace qubo_multi {

using SolveFunc = void (*)(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                           const vexa::Param::Impl& param, const vexa::Sol::Impl* start);
using PrepareFunc = void (*)(const vexa::Model::Impl& model, const vexa::Param::Impl& param);
using ReleaseFunc = void (*)();

struct Band {
  int32_t size;  // the band's N
  SolveFunc solve;
  PrepareFunc prepare;
  ReleaseFunc release;
};

// Appends a band to the registry (created on first use, thread-safe). Called by the bands'
// start-up while the library loads.
QUBO_EXPORT void register_band(int size, SolveFunc solve, PrepareFunc prepare,
                               ReleaseFunc release);

// The smallest registered band with size >= n (of equal sizes the first registered). Without
// one, writes "Error: QUBO problem bit (<n>) exceeds the largest band of this multi-size
// solver" to standard error and ends the process with status 1.
const Band& find_band(int n);

// The bands in registration order.
const std::vector<Band>& bands();

}  // namespace qubo_multi
