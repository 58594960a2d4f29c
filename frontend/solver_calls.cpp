// vexa::Solver calls: the engine choice for a model, loading the engine library once per
// file name, and the calls of its entry points.
#include <dlfcn.h>

#include <string>

#include "engine_name.h"
#include "solver_impl.h"

namespace vexa {

namespace {

std::string largest_or_none(const std::set<int32_t>& values) {
  return values.empty() ? "none" : std::to_string(*values.rbegin());
}

// The arithmetic text of the engine file name: the value of "arithmetic_bits" when the
// parameters hold it (it must be decimal digits, and is checked before any engine file is
// opened), else "64" for an engine of 64 matrix bits, else "32".
std::string arithmetic_text(const Param& param, int32_t chosen_bits) {
  const TextMap& params = param.impl->params;
  auto it = params.find("arithmetic_bits");
  if (it == params.end()) return chosen_bits == 64 ? "64" : "32";
  if (!is_decimal_digits(it->second)) {
    exit_with_message("Parameter arithmetic_bits=\"" + it->second +
                      "\" must be a non-empty run of decimal digits.");
  }
  return it->second;
}

// The engine for model: the choice comes first (a model no engine holds ends the process
// before the parameters are looked at), then the arithmetic text names the file. The name is
// built from this call's own choice, taken under the record's mutex.
void* engine_for(Solver::Impl& solver, const Model& model, const Param& param) {
  EnginePair choice;
  {
    std::lock_guard<std::mutex> lock(solver.mutex);
    solver.set_qubo_program_sb(model);
    choice = {solver.chosen_size, solver.chosen_bits};
  }
  const std::string arithmetic = arithmetic_text(param, choice.second);
  return solver.get_lib(engine_file_name(choice.first, choice.second, arithmetic));
}

// The entry point symbol in handle; ends the process with the loader's text when absent.
void* entry_point(void* handle, const char* symbol) {
  dlerror();
  void* address = dlsym(handle, symbol);
  if (address == nullptr) {
    const char* error = dlerror();
    exit_with_message(error != nullptr ? error : std::string(symbol) + " is null");
  }
  return address;
}

}  // namespace

void Solver::Impl::set_qubo_program_sb(const Model& model) {
  const int32_t n = model.impl->n;
  const int32_t bits = model.impl->bits;
  if (const auto choice = choose_engine(installed_pairs, n, bits)) {
    chosen_size = choice->first;
    chosen_bits = choice->second;
    return;
  }
  const std::string message =
      "No VEXA kernel can hold this QUBO (needs size >= " + std::to_string(n) +
      " and matrix bits >= " + std::to_string(bits) + "). Installed kernels: max size " +
      largest_or_none(installed_sizes) + ", max bits " + largest_or_none(installed_bits) +
      ". Build a bigger one with `make multi`.";
  // The exit destroys this record, so its mutex must not be held then.
  mutex.unlock();
  exit_with_message(message);
}

void* Solver::Impl::get_lib(const std::string& name) {
  std::string error;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = engines.find(name); it != engines.end()) return it->second;
    if (void* handle = dlopen(name.c_str(), RTLD_LAZY)) {
      engines.emplace(name, handle);
      return handle;
    }
    const char* text = dlerror();
    error = text != nullptr ? text : "cannot open " + name;
  }
  // Reported after the lock is released: the exit destroys this record.
  exit_with_message(error);
}

Sol Solver::operator()(const Model& model, const Param& param) const {
  Sol result(model.impl->n);
  auto solve = reinterpret_cast<QuboSolve>(
      entry_point(engine_for(*impl, model, param), "qubo_solve"));
  solve(*result.impl, *model.impl, *param.impl);
  return result;
}

Sol Solver::operator()(const Model& model, const Param& param, const Sol& start) const {
  Sol result(model.impl->n);
  auto solve = reinterpret_cast<QuboSolveStart>(
      entry_point(engine_for(*impl, model, param), "qubo_solve_start"));
  solve(*result.impl, *model.impl, *param.impl, start.impl.get());
  return result;
}

void Solver::prepare(const Model& model, const Param& param) {
  void* handle = engine_for(*impl, model, param);
  if (auto prepare = reinterpret_cast<QuboPrepare>(dlsym(handle, "qubo_prepare"))) {
    prepare(*model.impl, *param.impl);
  }
}

void Solver::release() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  for (const auto& [name, handle] : impl->engines) {
    if (auto release = reinterpret_cast<QuboRelease>(dlsym(handle, "qubo_release"))) {
      release();
    }
  }
}

}  // namespace vexa
