// One-letter labels of a record's generator and algorithm, as the progress line and the final
// table print them: the first letter of the name, '?' for an index outside the table.
#pragma once

#include "engine/band.h"
#include "engine/records/names.h"

namespace BAND_NS {

inline char instance_letter(int index) {
  return index >= 0 && index < INSTANCE_COUNT ? instance_names[index][0] : '?';
}

inline char algorithm_letter(int index) {
  return index >= 0 && index < ALGORITHM_COUNT ? algorithm_names[index][0] : '?';
}

}  // namespace BAND_NS
