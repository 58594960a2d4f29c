// main_program: the body of one solve on the caller's thread, working on gv: GPU survey,
// island geometry, seeds, islands, and the four joined phases of device and island threads.
#pragma once

#include "band.h"

namespace BAND_NS {

void main_program();

}  // namespace BAND_NS
