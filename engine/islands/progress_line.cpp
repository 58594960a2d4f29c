// The coloured progress line of the best-solution accounting: a cell per island with its
// current-generation best, the overall best, the result count, the elapsed time and the restart
// countdown.
#include "engine/islands/progress_line.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/band/messages.h"
#include "engine/islands/labels.h"
#include "engine/islands/schedule.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

namespace {

// What a cell shows of an island's current-generation best.
struct AcctCell {
  int64_t energy;
  int instance;
  int algorithm;
};

// The writing island reads its own record; the others' records may be rewritten by their
// threads at this moment, so their shown copies are read instead.
AcctCell progress_cell_of(const ISLAND& shown, const ISLAND& self) {
  if (&shown == &self) {
    const INST_t& g = self.generation_best;
    return {g.energy, g.instance, g.algorithm};
  }
  const uint16_t labels = shown.shown_labels.load(std::memory_order_relaxed);
  return {shown.shown_energy.load(std::memory_order_relaxed),
          static_cast<int8_t>(labels >> 8), static_cast<int8_t>(labels & 0xff)};
}

// The lowest index among the islands with the smallest current-generation best.
size_t progress_smallest(const std::vector<AcctCell>& cells) {
  size_t m = 0;
  if (cells.size() < 2) return 0;
  for (size_t k = 1; k < cells.size(); ++k) {
    if (cells[k].energy < cells[m].energy) m = k;
  }
  return m;
}

void progress_write_blank_cell(int k) {
  const int w = gv->energy_width + 5 + (k >= 10 ? 1 : 0);
  std::string blank(w > 0 ? w : 0, ' ');
  if (w > 0) blank[w / 2] = '|';
  write_stderr1("%s", blank.c_str());
}

void progress_write_cell(int k, const AcctCell& cell, int64_t smallest, const ISLAND& self,
                     int64_t best) {
  if (cell.energy < 0) {
    if (cell.energy == smallest) write_stderr1("\x1b[44m");
    if (k == self.id) write_stderr1("\x1b[32m");
    if (cell.energy == best) write_stderr1("\x1b[31m");
    write_stderr1(k < gv->restart_islands ? "[%d]" : "(%d)", k);
    write_stderr1("%c%c%*ld", instance_letter(cell.instance), algorithm_letter(cell.algorithm),
                  gv->energy_width, static_cast<long>(cell.energy));
  } else {
    progress_write_blank_cell(k);
  }
  write_stderr1("\x1b[49m\x1b[39m ");
}

void progress_write_overall(const INST_t& best, bool new_best) {
  if (new_best) write_stderr1("\x1b[31m");
  write_stderr1("[A]%c%c%ld", instance_letter(best.instance), algorithm_letter(best.algorithm),
                static_cast<long>(best.energy));
  if (gv->target_energy != INT64_MIN) write_stderr1("/%ld", static_cast<long>(gv->target_energy));
  write_stderr1("\x1b[39m ");
}

void progress_write_countdown(const RestartSchedule& schedule) {
  const bool overdue = seconds_between(now_ns(), schedule.nobest_deadline) <= 0;
  if (overdue) write_stderr1("\x1b[31m");
  write_stderr1("%0.3fs", seconds_between(now_ns(), schedule.next_restart));
  if (overdue) write_stderr1("\x1b[0m");
}

}  // namespace

void show_generation_best(ISLAND& island) {
  const INST_t& g = island.generation_best;
  island.shown_energy.store(g.energy, std::memory_order_relaxed);
  island.shown_labels.store(
      static_cast<uint16_t>(static_cast<uint8_t>(g.instance) << 8 | static_cast<uint8_t>(g.algorithm)),
      std::memory_order_relaxed);
}

void write_progress_line(const ISLAND& island, bool new_best) {
  const ALLISLAND& all = *gv->allisland;
  const INST_t& result = *island.recv_record;
  const INST_t& best = *all.best;
  // One reading per island, so that the smallest-island test and the cells agree.
  std::vector<AcctCell> cells;
  cells.reserve(all.islands.size());
  for (const auto& each : all.islands) cells.push_back(progress_cell_of(*each, island));
  const int64_t smallest = cells.empty() ? 0 : cells[progress_smallest(cells)].energy;

  for (size_t k = 0; k < cells.size(); ++k) {
    progress_write_cell(static_cast<int>(k), cells[k], smallest, island, best.energy);
  }
  progress_write_overall(best, new_best);
  write_stderr1("%ld %0.3fs ", static_cast<long>(result.sequence),
                seconds_between(gv->restart_schedule->start_time, now_ns()));
  if (gv->restart_t0 > 0) progress_write_countdown(*gv->restart_schedule);
  if (result.device_count > 0) {
    write_stderr1(" (%d)", result.device_count);
  } else if (result.overflow & 1) {
    write_stderr1(" (OverFlow)");
  }
  write_stderr1("\n");
}

}  // namespace BAND_NS
