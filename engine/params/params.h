// Solve parameters: the value parsers and set_param, which applies a solve's parameter record
// to its GLOBAL_VARS and GPU_PARAMS. Every bad key or value ends the process with a message
// through error_exit; the parsers themselves keep no state and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/band.h"
#include "engine/records/gpu_params.h"

namespace BAND_NS {

struct GLOBAL_VARS;

// The running solve's device parameters; null outside a solve.
extern GPU_PARAMS* host_gp;

// Reads every key of vars.param (in map order; a later entry writing the same field wins),
// then the start record's "bound", binds the callback and derives the cycle counts and the
// solution proximity from vars.n. Needs vars.available_gpus set.
void set_param(GLOBAL_VARS& vars, GPU_PARAMS& gp);

using ParamEntry = std::pair<const std::string, std::string>;

// Converts the value's first token strictly into value (unsigned int, long, short, int, float
// or bool), or with one more reference (int, int or float, float) the first two tokens.
// Blanks are space, tab, line feed and carriage return; text after the used tokens is
// ignored. Any failure ends the process with "wrong parameter [<key>].".
template <typename T, typename... More>
void parse_param(const ParamEntry& entry, T& value, More&... more);

// Reads the next token of text from pos, advances pos past it and converts it strictly into
// value (int: the low 32 bits of a 64-bit conversion; float: a double rounded). Returns false,
// without a message, when there is no token or it does not convert.
bool parse_string_pos(const std::string& text, size_t& pos, int& value);
bool parse_string_pos(const std::string& text, size_t& pos, float& value);

// value rounded to the nearest float; a value too large for a float becomes the infinity of
// its sign (one that still rounds to the largest float keeps it), NaN stays NaN.
float to_float(double value);

// factor x count in single precision, truncated toward zero; saturates beyond the int32 range
// and gives 0 for NaN. The cycle counts of a solve are derived this way.
int32_t cycles_from_factor(float factor, int count);

}  // namespace BAND_NS
