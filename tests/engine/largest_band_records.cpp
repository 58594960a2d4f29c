// The solution record and weight matrix of the largest band, held to the figures of their
// tables at compile time (the record headers check every band's layout in general terms).
#include <cstddef>

#include "engine/records/inst.h"
#include "engine/records/wmat.h"

namespace BAND_NS {

static_assert(N == 16384 && T == 1024 && P == 16);
static_assert(sizeof(INST_t) == 2112 && WORDS == 256);
static_assert(perm(1) == 1024 && perm(16) == 1 && perm(N - 1) == N - 1);
static_assert(sizeof(WMAT) == 4ull * N * N + 4ull * N + 4);
static_assert(offsetof(WMAT, d) == 4ull * N * N && offsetof(WMAT, n) == 4ull * N * N + 4ull * N);

}  // namespace BAND_NS
