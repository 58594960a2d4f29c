/*
 * Reads one optionally signed decimal integer from a TextInput, skipping leading white space. It
 * accumulates the magnitude unsigned, then checks it against the caller's range.
 */
#include "number_reader.h"

namespace vexa {

namespace {

bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

NumberRead read_number(TextInput& in, int64_t min, int64_t max, int64_t& value) {
  while (is_space(in.peek())) in.skip();
  bool negative = false;
  if (in.peek() == '-' || in.peek() == '+') {
    negative = in.peek() == '-';
    in.skip();
  }
  // A lone sign is consumed yet still reports missing.
  if (!is_digit(in.peek())) return NumberRead::missing;
  // The largest magnitude of any int64 is 2^63; beyond it only "too big" matters.
  constexpr uint64_t cap = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  bool too_big = false;
  // Every digit is consumed even once too big, so a later read starts after the whole number.
  for (int c = in.peek(); is_digit(c); c = in.peek()) {
    in.skip();
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Keeps magnitude * 10 + digit at most 2^63.
    if (too_big || magnitude > (cap - digit) / 10) {
      too_big = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  // For min = INT64_MIN the negated limit is 2^63, so "-9223372036854775808" is accepted.
  const uint64_t limit = negative ? uint64_t{0} - static_cast<uint64_t>(min)
                                  : static_cast<uint64_t>(max);
  if (too_big || magnitude > limit) return NumberRead::out_of_range;
  value = negative ? static_cast<int64_t>(uint64_t{0} - magnitude)
                   : static_cast<int64_t>(magnitude);
  return NumberRead::ok;
}

}  // namespace vexa
