// The final statistics table of a solve: the totals of every island, a row per island and for
// the whole solve, and, at the higher verbosity, a line per GPU with the blocks that answered.
#include <cstdint>

#include "engine/band/messages.h"
#include "engine/islands/island.h"
#include "engine/islands/labels.h"
#include "engine/records/names.h"
#include "engine/solve/dev_threads.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

namespace {

// Share of count in received, in percent; a row without results shows 0.0%.
float table_share(int64_t count, int32_t received) {
  // Dividing 0 by 0 in float would print NaN, so an island with no results shows 0.0% in every
  // column.
  if (received == 0) return 0.0f;
  return 100.0f * (static_cast<float>(count) / static_cast<float>(received));
}

// Index of the largest counter; the lowest among equal largest ones.
int table_largest(const int64_t* counts, int size) {
  // Only a strictly greater counter replaces the current choice, so ties keep the lowest index:
  // counts {3, 5, 5} give 1.
  int largest = 0;
  for (int i = 1; i < size; ++i) {
    if (counts[i] > counts[largest]) largest = i;
  }
  return largest;
}

// Writes one cell per counter: its letter and its share of received. Only the largest counter's
// cell is wrapped in red, and the foreground is reset right after it.
void table_write_shares(const int64_t* counts, int size, char (*letter)(int), int32_t received) {
  const int largest = table_largest(counts, size);
  for (int i = 0; i < size; ++i) {
    if (i == largest) write_stderr1("\x1b[31m");
    write_stderr1(" %c%4.1f%%", letter(i), table_share(counts[i], received));
    if (i == largest) write_stderr1("\x1b[39m");
  }
}

// A block counts as answered when its entry in block_counts is nonzero.
int table_answered_blocks(const ISLAND& island) {
  int blocks = 0;
  for (int b = 0; b < island.block_entries; ++b) {
    if (island.block_counts[b] != 0) ++blocks;
  }
  return blocks;
}

void table_add_counts(ISLAND& total, const ISLAND& island) {
  total.ring.received += island.ring.received;
  total.total_work += island.total_work;
  for (int g = 0; g < GENERATORS; ++g) total.instance_counts[g] += island.instance_counts[g];
  for (int a = 0; a < RULES; ++a) total.algorithm_counts[a] += island.algorithm_counts[a];
}

// The totals are zeroed before summing, so calling print a second time does not double them.
void table_form_totals(ALLISLAND& all) {
  ISLAND& total = all.total;
  total.ring.received = 0;
  total.total_work = 0;
  for (int64_t& c : total.instance_counts) c = 0;
  for (int64_t& c : total.algorithm_counts) c = 0;
  for (const auto& island : all.islands) table_add_counts(total, *island);
}

// With several islands per GPU, GPU g owns islands g*islands_per_gpu onward. For example,
// islands_per_gpu 2 and g 1 give islands 2 and 3, and the GPU's block count is their sum.
void table_write_gpu_line(const ALLISLAND& all, int g) {
  write_stderr2("[SM %d] ", g);
  write_stderr2(" %0.3fs ", gv->dev_threads->threads[g].kernel_ms / 1000.0f);
  int blocks = 0;
  if (gv->islands_per_gpu == 1) {
    blocks = table_answered_blocks(*all.islands[g]);
  } else {
    for (int j = 0; j < gv->islands_per_gpu; ++j) {
      const int k = g * gv->islands_per_gpu + j;
      const int island_blocks = table_answered_blocks(*all.islands[k]);
      write_stderr2("Isl %d: %d blocks ", k, island_blocks);
      blocks += island_blocks;
    }
  }
  // Occupancy is the answered threads over multiprocessor count times max threads per
  // multiprocessor. For example, 16384 of 65536 prints 25.00%.
  const int threads = blocks * T;
  const int capacity = gv->prop.multiProcessorCount * gv->prop.maxThreadsPerMultiProcessor;
  write_stderr2("%d total blocks with %d/%d total threads occupancy=%.2f%%\n", blocks, threads,
                capacity, static_cast<double>(threads) * 100 / capacity);
}

}  // namespace

// A blue background marks a run best equal to the overall best, and red marks the holder. A
// negative index prints [A]. tts is shown only when non-negative, so the default -1 s is skipped.
// Algorithm shares appear only when no algorithm is fixed.
void ISLAND::print(int index, bool holder, long best) const {
  if (run_best.energy == best) write_stderr1("\x1b[44m");
  if (holder) write_stderr1("\x1b[31m");
  if (index < 0) {
    write_stderr1("[A]");
  } else {
    write_stderr1(index < gv->restart_islands ? "[%d]" : "(%d)", index);
  }
  write_stderr1(" %c%c %ld", instance_letter(run_best.instance),
                algorithm_letter(run_best.algorithm), static_cast<long>(run_best.energy));
  if (run_best.tts >= 0) write_stderr1(" %0.3fs", static_cast<double>(run_best.tts) / 1e9);
  write_stderr1("\x1b[49m\x1b[39m");
  write_stderr1(" |");
  table_write_shares(instance_counts, GENERATORS, instance_letter, ring.received);
  write_stderr1(" |");
  if (gv->fix_algorithm == -1) {
    table_write_shares(algorithm_counts, RULES, algorithm_letter, ring.received);
  }
  write_stderr1(" | %d %ld\n", ring.received, static_cast<long>(total_work));
}

// The totals must be formed before the total row prints them. That row is always drawn as holder.
void ALLISLAND::print() {
  table_form_totals(*this);
  const long best_energy = static_cast<long>(best->energy);
  for (int i = 0; i < static_cast<int>(islands.size()); ++i) {
    islands[i]->print(i, best->island == i, best_energy);
  }
  total.print(-1, true, best_energy);
  for (int g = 0; g < gv->gpus; ++g) table_write_gpu_line(*this, g);
}

}  // namespace BAND_NS
