/*
 * Checks a solve's launch size and pool size against limits derived from the geometry and the
 * machine's memory. check_solve_limits first takes the block limit from islands_per_gpu, then the
 * pool budget from physical memory, then the member limit from islands and that budget. Either
 * excess ends the process through error_exit.
 */
#include "engine/solve/solve_limits.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "engine/band/messages.h"
#include "engine/records/inst.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

namespace {

constexpr int64_t LIMITS_POOL_BUDGET_MAX = int64_t{4} << 30;

// A pool member is a record and its rank entry.
constexpr int64_t LIMITS_MEMBER_BYTES = sizeof(INST_t) + sizeof(int32_t);

}  // namespace

int64_t pool_budget_bytes(int64_t machine_bytes) {
  if (machine_bytes <= 0) return LIMITS_POOL_BUDGET_MAX;
  return std::min(LIMITS_POOL_BUDGET_MAX, machine_bytes / 2);
}

int64_t machine_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_bytes = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it cannot tell; either count unknown yields 0, which pool_budget_bytes
  // turns into the cap.
  if (pages <= 0 || page_bytes <= 0) return 0;
  return static_cast<int64_t>(pages) * page_bytes;
}

int32_t blocks_per_island_limit(int32_t islands_per_gpu) {
  // For example, 4 islands per GPU give 32768 / 4 = 8192 blocks; 0 or a negative count is taken as
  // 1, giving 32768.
  return MAX_BLOCKS_PER_LAUNCH / std::max(islands_per_gpu, int32_t{1});
}

int32_t pool_size_limit(int32_t islands, int64_t budget_bytes) {
  // One pool per island plus the total island's: 4 islands give 5 pools sharing the budget.
  const int64_t pools = std::max(islands, int32_t{1}) + int64_t{1};
  const int64_t members = budget_bytes / (pools * LIMITS_MEMBER_BYTES);
  return static_cast<int32_t>(std::min<int64_t>(MAX_POOL_SIZE, members));
}

void check_solve_limits(const GLOBAL_VARS& vars) {
  const int32_t blocks = blocks_per_island_limit(vars.islands_per_gpu);
  // A blocks_per_island of 0 always passes here.
  if (vars.blocks_per_island > blocks) {
    error_exit("blocks_per_island must range from 0 to " + std::to_string(blocks) + ".");
  }
  const int64_t budget = pool_budget_bytes(machine_memory_bytes());
  const int32_t members = pool_size_limit(vars.islands, budget);
  if (vars.pool_size > members) {
    error_exit("pool_size must range from 2 to " + std::to_string(members) + ".");
  }
}

}  // namespace BAND_NS
