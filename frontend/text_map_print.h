// Writes a text map as key=value entries on one line, shared by the printers of parameters,
// solutions and solver properties.
#pragma once

#include <ostream>
#include <string>

#include "vexa_records.h"

namespace vexa {

// Entries in the map's iteration order, separator between two written entries, then an end
// of line (flushed). An empty map writes nothing; with skip_empty, entries whose value is
// empty are left out (the end of line is still written).
void print_text_map(const TextMap& map, const std::string& separator, bool skip_empty,
                    std::ostream& out);

}  // namespace vexa
