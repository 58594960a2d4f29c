// The engine's four entry points, bound by name by the front end. They only choose the band
// and forward; whatever the band call ends with passes through unchanged.
#include "qubo_multi.h"

extern "C" {

QUBO_EXPORT void qubo_solve(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                            const vexa::Param::Impl& param) {
  qubo_multi::find_band(model.n).solve(out, model, param, nullptr);
}

QUBO_EXPORT void qubo_solve_start(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                                  const vexa::Param::Impl& param, const vexa::Sol::Impl* start) {
  qubo_multi::find_band(model.n).solve(out, model, param, start);
}

QUBO_EXPORT void qubo_prepare(const vexa::Model::Impl& model, const vexa::Param::Impl& param) {
  qubo_multi::find_band(model.n).prepare(model, param);
}

QUBO_EXPORT void qubo_release() {
  for (const qubo_multi::Band& band : qubo_multi::bands()) band.release();
}

}  // extern "C"
