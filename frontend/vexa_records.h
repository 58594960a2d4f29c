// The implementation records that the front end lends to the engine library.
//
// The engine reads and writes these records in place (it is built from this same declaration
// and against the same standard library), so their field order and types are a binary
// interface between libvexa.so and the engine: the static_asserts below pin them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>

#include "vexa.h"

namespace vexa {

using TextMap = std::unordered_map<std::string, std::string>;

// The model record. set_count is the matrix's change counter: 0 in every new record, one more
// for every weight write through Model::set and every assignment of another model; with the
// record's address it is the engine's cache key.
struct VEXA_API Model::Impl {
  int32_t n;
  int32_t bits;  // equal to mat.bits
  MAT mat;
  int64_t set_count;
  int64_t reserved;  // always 0
  TextMap attrs;

  // A zero matrix of n variables at width bits; ends the process for a negative n.
  Impl(int n, int bits);
  Impl& operator=(const Impl& other);  // copies the matrix only
  ~Impl();
};

// The parameter record: key to value texts, and the caller's callback (not owned, may be null).
struct VEXA_API Param::Impl {
  TextMap params;
  Callback* callback = nullptr;
};

// The solution record: variable k is bit k % 64 of word k / 64, words = (n + 63) / 64.
struct VEXA_API Sol::Impl {
  int32_t n;
  int32_t words;
  std::unique_ptr<uint64_t[]> bits;
  TextMap attrs;
  TextMap env;
  std::stringstream log;

  explicit Impl(int n);  // all bits zero, no attributes
  Impl(const Impl& other);
  Impl& operator=(const Impl& other);
  ~Impl();
};

// The request record of a callback (see Callback::set for the requests that fill it).
struct VEXA_API Callback::Impl {
  bool new_wanted = false;
  bool alarm_armed = false;
  bool abort_requested = false;
  bool kill_requested = false;
  bool restart_requested = false;
  double alarm_seconds = 0;
  float batch_factor = 0;
  float annealing_factor = 0;
  std::string search_cycles;
  Sol shown;
  bool solution_given = false;
  bool hint_enabled = false;
  Sol given;
};

// Field order and types the engine relies on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(MAT, n) == 0 && offsetof(MAT, bits) == 4 && offsetof(MAT, bytes) == 8);
static_assert(offsetof(MAT, data) == 16 && offsetof(MAT, setter) == 24 &&
              offsetof(MAT, getter) == 32 && sizeof(MAT) == 40);
static_assert(offsetof(Model::Impl, n) == 0 && offsetof(Model::Impl, bits) == 4);
static_assert(offsetof(Model::Impl, mat) == 8 && offsetof(Model::Impl, set_count) == 48 &&
              offsetof(Model::Impl, reserved) == 56 && offsetof(Model::Impl, attrs) == 64);
static_assert(offsetof(Param::Impl, params) == 0 &&
              offsetof(Param::Impl, callback) == sizeof(TextMap));
static_assert(offsetof(Sol::Impl, n) == 0 && offsetof(Sol::Impl, words) == 4 &&
              offsetof(Sol::Impl, bits) == 8 && sizeof(std::unique_ptr<uint64_t[]>) == 8);
static_assert(offsetof(Sol::Impl, attrs) == 16 &&
              offsetof(Sol::Impl, env) == 16 + sizeof(TextMap) &&
              offsetof(Sol::Impl, log) == 16 + 2 * sizeof(TextMap));
static_assert(sizeof(Sol) == sizeof(void*), "a Sol handle is its record pointer");
static_assert(offsetof(Callback::Impl, new_wanted) == 0 &&
              offsetof(Callback::Impl, alarm_armed) == 1 &&
              offsetof(Callback::Impl, abort_requested) == 2 &&
              offsetof(Callback::Impl, kill_requested) == 3 &&
              offsetof(Callback::Impl, restart_requested) == 4 &&
              offsetof(Callback::Impl, alarm_seconds) == 8 &&
              offsetof(Callback::Impl, batch_factor) == 16 &&
              offsetof(Callback::Impl, annealing_factor) == 20 &&
              offsetof(Callback::Impl, search_cycles) == 24);
static_assert(offsetof(Callback::Impl, shown) == 24 + sizeof(std::string) &&
              offsetof(Callback::Impl, solution_given) == 32 + sizeof(std::string) &&
              offsetof(Callback::Impl, hint_enabled) == 33 + sizeof(std::string) &&
              offsetof(Callback::Impl, given) == 40 + sizeof(std::string));
static_assert(offsetof(Callback, impl) == sizeof(void*), "virtual table, then impl");
#pragma GCC diagnostic pop

}  // namespace vexa
