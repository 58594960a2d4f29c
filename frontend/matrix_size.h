// Byte count of a matrix element block, shared by the matrix and the model file reader.
#pragma once

#include <cstdint>

namespace vexa {

// Sets total = n * n * bytes and returns true when that count fits in 64 bits; returns false
// otherwise (total is then meaningless).
bool matrix_block_bytes(uint64_t n, uint64_t bytes, uint64_t& total);

}  // namespace vexa
