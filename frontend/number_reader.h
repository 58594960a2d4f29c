// Reads decimal integers from a TextInput the way a stream's number extraction does
// (leading white space, an optional sign, digits), but tells a number that is too large for
// its field apart from one that is not there at all.
#pragma once

#include <cstdint>

#include "text_input.h"

namespace vexa {

enum class NumberRead {
  ok,            // value holds the number
  missing,       // end of input, or no digit where a number should start
  out_of_range,  // digits were read, but the number lies outside [min, max]
};

// Reads the next number; the whole run of digits is consumed, also when it is out of range.
// The range must hold 0 (min <= 0 <= max).
NumberRead read_number(TextInput& in, int64_t min, int64_t max, int64_t& value);

}  // namespace vexa
