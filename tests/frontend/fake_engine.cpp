// A stand-in for the GPU engine library: it records every entry-point call in the fake log
// under its own file name, so the solver test sees which engine file was chosen, opened and
// called. FAKE_SOLVE_START, FAKE_PREPARE and FAKE_RELEASE select the optional entries. With
// VEXA_FAKE_SOLVE_THROWS set, qubo_solve throws std::bad_alloc as an engine out of memory
// would; with VEXA_FAKE_THROW set, qubo_release throws.
// Like the real engine it is linked without libvexa and binds the vexa::Sol functions it
// uses at run time against the libvexa.so of the process.
#include <dlfcn.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "fake_log.h"
#include "frontend/vexa_records.h"

namespace {

std::string own_name() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&own_name), &info);
  const std::string path = info.dli_fname ? info.dli_fname : "?";
  return path.substr(path.rfind('/') + 1);
}

__attribute__((constructor)) void loaded() { fake_log(own_name() + " loaded"); }

std::string describe(const vexa::Model::Impl& model, const vexa::Param::Impl& param) {
  auto it = param.params.find("arithmetic_bits");
  return " n=" + std::to_string(model.n) + " bits=" + std::to_string(model.bits) +
         (it == param.params.end() ? "" : " arithmetic_bits=" + it->second);
}

// Uses the four vexa::Sol functions that the real engine calls, and fills the result.
void fill(vexa::Sol::Impl& out) {
  vexa::Sol probe(out.n);
  probe = vexa::Sol(1);
  if (probe.get(0)) std::abort();
  if (out.words > 0) out.bits[0] |= 1;
  out.attrs["energy"] = "-1";
  out.env["solver"] = own_name();
  out.log << "fake log line\n";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void qubo_solve(
    vexa::Sol::Impl& out, const vexa::Model::Impl& model, const vexa::Param::Impl& param) {
  fake_log(own_name() + " qubo_solve" + describe(model, param));
  if (std::getenv("VEXA_FAKE_SOLVE_THROWS")) throw std::bad_alloc();
  fill(out);
}

#ifdef FAKE_SOLVE_START
extern "C" __attribute__((visibility("default"))) void qubo_solve_start(
    vexa::Sol::Impl& out, const vexa::Model::Impl& model, const vexa::Param::Impl& param,
    const vexa::Sol::Impl* start) {
  fake_log(own_name() + " qubo_solve_start" + describe(model, param) +
           " start_n=" + std::to_string(start->n) +
           " start_bit0=" + std::to_string(start->bits[0] & 1));
  fill(out);
}
#endif

#ifdef FAKE_PREPARE
extern "C" __attribute__((visibility("default"))) void qubo_prepare(
    const vexa::Model::Impl& model, const vexa::Param::Impl& param) {
  fake_log(own_name() + " qubo_prepare" + describe(model, param));
}
#endif

#ifdef FAKE_RELEASE
extern "C" __attribute__((visibility("default"))) void qubo_release() {
  fake_log(own_name() + " qubo_release");
  if (std::getenv("VEXA_FAKE_THROW")) throw std::runtime_error("release failed");
}
#endif
