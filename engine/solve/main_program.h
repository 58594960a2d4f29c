// main_program: the body of one solve on the caller's thread, working on gv: GPU survey,
// island geometry, seeds, islands, and the four joined phases of device and island threads.
#pragma once

#include "engine/band.h"

namespace BAND_NS {

void main_program();

// From gv->prop (the last GPU surveyed), gv->gpus and the parameters: blocks_per_sm,
// blocks_per_gpu, islands_per_gpu and blocks_per_island (when 0), islands, ring_slots and
// restart_islands. A non-zero islands_per_gpu or blocks_per_island is kept as given; a launch or
// pools beyond check_solve_limits end the process with the parameter's message.
void set_island_geometry();

// One kernel seed per launched device thread (gpus x islands_per_gpu x blocks_per_island x T)
// into gv->seeds; each odd with its top bit set.
void make_seeds();

}  // namespace BAND_NS
