// The choice of an engine for a model among the installed (size, matrix bits) pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>

namespace vexa {

using EnginePair = std::pair<int32_t, int32_t>;  // (size, matrix bits)

// The pair of the smallest size >= n whose bits >= the model's bits, of equal sizes the one
// of the smallest bits; pairs of size 0 are never chosen. Empty when none qualifies.
std::optional<EnginePair> choose_engine(const std::set<EnginePair>& installed, int32_t n,
                                        int32_t bits);

}  // namespace vexa
