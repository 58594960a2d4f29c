/*
 * Splits a parameter value into blank-separated tokens and converts each one strictly: the whole
 * token must parse, without a range error, before the value is narrowed into its field.
 * parse_param does this for the first token and, for pairs, reads the second token from where the
 * first ended through parse_string_pos. to_float and cycles_from_factor give defined results where
 * a plain conversion would not.
 */
#include "engine/params/params.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/band/messages.h"
#include "engine/records/names.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

GPU_PARAMS* host_gp = nullptr;

namespace params_impl {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next token of text from pos; pos ends just past it. False when there is none.
bool next_token(const std::string& text, size_t& pos, std::string& token) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  if (pos >= text.size()) return false;
  const size_t begin = pos;
  while (pos < text.size() && !is_blank(text[pos])) ++pos;
  token.assign(text, begin, pos - begin);
  return true;
}

// A strict conversion: it must consume at least one character and the whole token, and
// report no range error.
template <typename V, typename Convert>
bool convert_whole(const std::string& token, V& value, Convert convert) {
  char* end = nullptr;
  // errno is reset first so that an earlier ERANGE is not taken as this call's.
  errno = 0;
  const auto v = convert(token.c_str(), &end);
  // end at the start means no digits were read; end short of the token's end means trailing text,
  // as in "12x".
  if (end == token.c_str() || end != token.c_str() + token.size() || errno == ERANGE) return false;
  value = v;
  return true;
}

bool to_signed(const std::string& token, int64_t& value) {
  return convert_whole(token, value, [](const char* s, char** e) { return std::strtoll(s, e, 10); });
}

bool to_unsigned(const std::string& token, uint64_t& value) {
  return convert_whole(token, value,
                       [](const char* s, char** e) { return std::strtoull(s, e, 10); });
}

bool to_double(const std::string& token, double& value) {
  return convert_whole(token, value, [](const char* s, char** e) { return std::strtod(s, e); });
}

// One token into a signed integer field; narrower fields keep the low bits of the 64-bit value.
template <typename Int,
          typename = std::enable_if_t<std::is_integral_v<Int> && std::is_signed_v<Int>>>
bool parse_token(const std::string& text, size_t& pos, Int& value) {
  std::string token;
  int64_t v;
  if (!next_token(text, pos, token) || !to_signed(token, v)) return false;
  // Going through the unsigned type keeps the low bits: "70000" into a short gives 4464, and
  // "4294967297" into an int gives 1.
  value = static_cast<Int>(static_cast<std::make_unsigned_t<Int>>(v));
  return true;
}

bool parse_token(const std::string& text, size_t& pos, unsigned int& value) {
  std::string token;
  uint64_t v;
  if (!next_token(text, pos, token) || !to_unsigned(token, v)) return false;
  // Only the low 32 bits stay: "4294967296" gives 0.
  value = static_cast<uint32_t>(v);
  return true;
}

bool parse_token(const std::string& text, size_t& pos, float& value) {
  std::string token;
  double v;
  if (!next_token(text, pos, token) || !to_double(token, v)) return false;
  value = to_float(v);
  return true;
}

bool parse_token(const std::string& text, size_t& pos, bool& value) {
  std::string token;
  if (!next_token(text, pos, token)) return false;
  // Only these four exact spellings are accepted; "TRUE" or "yes" fails.
  if (token == "1" || token == "true") {
    value = true;
  } else if (token == "0" || token == "false") {
    value = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace params_impl

float to_float(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  // Halfway from the largest float to 2^128: from there on a value rounds to infinity.
  constexpr double rounds_to_infinity = 0x1.ffffffp127;
  // NaN also converts directly and stays NaN.
  if (std::fabs(value) <= largest || std::isnan(value)) return static_cast<float>(value);
  // Beyond the float range the conversion would be undefined: round as the float format does.
  const double magnitude = std::fabs(value) < rounds_to_infinity
                               ? largest
                               : std::numeric_limits<double>::infinity();
  // Magnitudes between the largest float and the halfway point were set to the largest float, and
  // those at or above it to infinity; copysign restores the sign.
  return static_cast<float>(std::copysign(magnitude, value));
}

bool parse_string_pos(const std::string& text, size_t& pos, int& value) {
  return params_impl::parse_token(text, pos, value);
}

bool parse_string_pos(const std::string& text, size_t& pos, float& value) {
  return params_impl::parse_token(text, pos, value);
}

template <typename T, typename... More>
void parse_param(const ParamEntry& entry, T& value, More&... more) {
  static_assert(sizeof...(More) <= 1, "one value or a pair");
  size_t pos = 0;
  bool read = params_impl::parse_token(entry.second, pos, value);
  // Short-circuit: the second token is read only when the first converted, and it is read from
  // pos, where the first ended.
  if constexpr (sizeof...(More) == 1) read = read && parse_string_pos(entry.second, pos, more...);
  // Any failed token, whether missing or malformed, reports only the key, not the value.
  if (!read) error_exit("wrong parameter [" + entry.first + "].");
}

// The template is defined only here, so these are the only combinations other files can link
// against.
template void parse_param(const ParamEntry&, unsigned int&);
template void parse_param(const ParamEntry&, long&);
template void parse_param(const ParamEntry&, short&);
template void parse_param(const ParamEntry&, int&);
template void parse_param(const ParamEntry&, float&);
template void parse_param(const ParamEntry&, bool&);
template void parse_param(const ParamEntry&, int&, int&);
template void parse_param(const ParamEntry&, float&, float&);

int32_t cycles_from_factor(float factor, int count) {
  const float product = factor * static_cast<float>(count);
  if (std::isnan(product)) return 0;
  // 2147483648.0f is exactly 2^31; INT32_MAX would round to it as a float, so the test is >=.
  // Example: 1e10 x 2 saturates to INT32_MAX, 0.5 x 1000 gives 500, and -2.9 truncates to -2.
  if (product >= 2147483648.0f) return INT32_MAX;
  if (product <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(product);
}

}  // namespace BAND_NS
