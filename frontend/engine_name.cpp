/*
 * Parses and builds engine library file names. read_number and expect each advance one shared
 * position through the name, so parse_engine_name is a chain of steps that fails at the first
 * mismatch.
 */
#include "engine_name.h"

namespace vexa {

namespace {

constexpr int64_t kMaxNumber = 1000000000;

// Reads one number at name[pos]; advances pos past it. False when no digit starts there or
// the value exceeds kMaxNumber.
bool read_number(const std::string& name, size_t& pos, int64_t& value) {
  if (pos >= name.size() || name[pos] < '0' || name[pos] > '9') return false;
  value = 0;
  while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9') {
    value = value * 10 + (name[pos++] - '0');
    // Stopping above 10^9 keeps value within int32, so the casts in parse_engine_name never wrap.
    if (value > kMaxNumber) return false;
  }
  return true;
}

bool expect(const std::string& name, size_t& pos, const char* text) {
  const std::string t(text);
  if (name.compare(pos, t.size(), t) != 0) return false;
  pos += t.size();
  return true;
}

}  // namespace

bool parse_engine_name(const std::string& name, int32_t& size, int32_t& bits) {
  size_t pos = 0;
  int64_t first = 0, second = 0, third = 0;
  // For example, "qubo1024_16_32.so" gives size 1024 and bits 16; the third number is checked but
  // dropped, and ".so" must end the name exactly.
  if (!expect(name, pos, "qubo") || !read_number(name, pos, first) ||
      !expect(name, pos, "_") || !read_number(name, pos, second) ||
      !expect(name, pos, "_") || !read_number(name, pos, third) ||
      name.compare(pos, std::string::npos, ".so") != 0) {
    return false;
  }
  size = static_cast<int32_t>(first);
  bits = static_cast<int32_t>(second);
  return true;
}

// The result parses back only when arithmetic is decimal digits, the test is_decimal_digits makes.
std::string engine_file_name(int32_t size, int32_t bits, const std::string& arithmetic) {
  return "qubo" + std::to_string(size) + "_" + std::to_string(bits) + "_" + arithmetic + ".so";
}

bool is_decimal_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace vexa
