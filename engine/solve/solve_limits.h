// The largest launch and pools a solve may ask for. They are checked once the island geometry
// is known and before anything of the search is allocated, so that a "blocks_per_island" or
// "pool_size" beyond them ends with the parameter's message instead of a failed allocation or a
// wrapped count.
#pragma once

#include <cstdint>

#include "engine/band.h"

namespace BAND_NS {

struct GLOBAL_VARS;

// Blocks of one launch (islands_per_gpu x blocks_per_island): a result record names the
// block that produced it in 16 bits.
constexpr int32_t MAX_BLOCKS_PER_LAUNCH = 32768;

// Members of one pool. The rank-biased parent choice draws 16 random bits, so it reaches at
// most 65536 ranks, while every result's victim search scans all members: a larger pool costs
// each result more host time without giving the search more parents.
constexpr int32_t MAX_POOL_SIZE = 65536;

// Host memory that the pools of a solve may take: 4 GiB, and never more than half of
// machine_bytes (the machine's memory; 0 when unknown, which leaves 4 GiB).
int64_t pool_budget_bytes(int64_t machine_bytes);

// The machine's physical memory in bytes, 0 when the system does not tell.
int64_t machine_memory_bytes();

// The largest "blocks_per_island" for islands_per_gpu islands per GPU (at least 1 counted).
int32_t blocks_per_island_limit(int32_t islands_per_gpu);

// The largest "pool_size" for a solve of `islands` islands whose pools share budget_bytes
// (the total island keeps a pool as well), at most MAX_POOL_SIZE.
int32_t pool_size_limit(int32_t islands, int64_t budget_bytes);

// Ends the process with "blocks_per_island must range from 0 to <K>." or "pool_size must range
// from 2 to <K>." when vars asks for more. Needs islands_per_gpu, islands, blocks_per_island
// and pool_size set; call before the search allocates anything.
void check_solve_limits(const GLOBAL_VARS& vars);

}  // namespace BAND_NS
