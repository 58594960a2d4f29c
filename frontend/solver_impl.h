// The process-wide record behind every vexa::Solver handle: what the directory scans found,
// the solver properties, and the engine libraries opened so far.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "engine_choice.h"
#include "vexa_records.h"

namespace vexa {

// The engine's entry points, bound by name in the engine library.
using QuboSolve = void (*)(Sol::Impl& out, const Model::Impl& model, const Param::Impl& param);
using QuboSolveStart = void (*)(Sol::Impl& out, const Model::Impl& model,
                                const Param::Impl& param, const Sol::Impl* start);
using QuboPrepare = void (*)(const Model::Impl& model, const Param::Impl& param);
using QuboRelease = void (*)();

class __attribute__((visibility("hidden"))) Solver::Impl {
 public:
  // The one record of the process, created on first use (thread-safe) and destroyed at exit.
  static Impl& get_instance();

  // Lists the directory of libvexa.so, adds every engine file found to the installed sets
  // and rewrites the properties. Ends the process when the directory cannot be listed or
  // no scan in this process has found an engine.
  void scan();

  // The engine choice for model: sets chosen_size and chosen_bits, or ends the process.
  // The caller holds mutex.
  void set_qubo_program_sb(const Model& model);

  // The loader's handle of the engine file name, opened (lazily bound) on its first use in
  // the process. Ends the process with the loader's error text when it cannot be opened.
  void* get_lib(const std::string& name);

  int32_t chosen_size = 0;
  int32_t chosen_bits = 0;
  std::set<int32_t> installed_sizes;
  std::set<int32_t> installed_bits;
  std::set<EnginePair> installed_pairs;
  std::unordered_map<std::string, std::string> properties;
  std::map<std::string, void*> engines;  // never closed
  std::mutex mutex;

 private:
  Impl() = default;
  void refresh_properties();
};

}  // namespace vexa
