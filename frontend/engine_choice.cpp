#include "engine_choice.h"

namespace vexa {

std::optional<EnginePair> choose_engine(const std::set<EnginePair>& installed, int32_t n,
                                        int32_t bits) {
  // The set is ordered by size, then bits, so the first qualifying pair is the choice.
  for (const EnginePair& pair : installed) {
    if (pair.first > 0 && pair.first >= n && pair.second >= bits) return pair;
  }
  return std::nullopt;
}

}  // namespace vexa
