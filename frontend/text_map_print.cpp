/*
 * Writes key=value entries on one line; the first flag puts a separator only between entries
 * actually written, so skipped empty values leave no doubled separator.
 */
#include "text_map_print.h"

namespace vexa {

void print_text_map(const TextMap& map, const std::string& separator, bool skip_empty,
                    std::ostream& out) {
  if (map.empty()) return;
  bool first = true;
  for (const auto& [key, value] : map) {
    if (skip_empty && value.empty()) continue;
    if (!first) out << separator;
    out << key << '=' << value;
    first = false;
  }
  out << std::endl;
}

}  // namespace vexa
