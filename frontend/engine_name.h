// Engine library file names: "qubo" + size + "_" + matrix bits + "_" + arithmetic bits + ".so".
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

// True when name is an engine file name; size and bits receive its first two numbers. Each
// number is one or more decimal digits (leading zeros allowed) of value at most 10^9.
bool parse_engine_name(const std::string& name, int32_t& size, int32_t& bits);

// The file name of the engine of that size and matrix bits with the given arithmetic text.
std::string engine_file_name(int32_t size, int32_t bits, const std::string& arithmetic);

// True when text is a non-empty run of the decimal digits 0 to 9.
bool is_decimal_digits(const std::string& text);

}  // namespace vexa
