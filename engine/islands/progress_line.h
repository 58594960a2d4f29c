// The progress line of the best-solution accounting (ISLAND::regBest, island_bests.cpp), apart
// so that the line can be written for constructed islands.
#pragma once

#include "engine/band.h"
#include "engine/islands/island.h"

namespace BAND_NS {

// Writes one progress line through write_stderr1 for the result in island.recv_record: a cell
// per island of gv->allisland, the overall best (in red when new_best), the result count, the
// elapsed time, the restart countdown and the device count. Call with ISLAND::allbest_mtx
// held, from island's own thread.
void write_progress_line(const ISLAND& island, bool new_best);

// Copies island.generation_best's energy and labels into the island's shown_* fields, which
// the progress lines of other islands read. Call from island's own thread after every change
// of its generation best.
void show_generation_best(ISLAND& island);

}  // namespace BAND_NS
