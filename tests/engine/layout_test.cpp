// The solution record and weight matrix layout of the largest band (checked at compile time
// by the record headers themselves; these are the figures of the table).
#include <gtest/gtest.h>

#include "engine/records/inst.h"
#include "engine/records/wmat.h"

namespace BAND_NS {
namespace {

static_assert(N == 16384 && T == 1024 && P == 16);
static_assert(sizeof(INST_t) == 2112 && WORDS == 256);
static_assert(perm(1) == 1024 && perm(16) == 1 && perm(N - 1) == N - 1);

TEST(Layout, LargestBandFigures) {
  EXPECT_EQ(sizeof(INST_t), 2112u);
  EXPECT_EQ(sizeof(WMAT), 4ull * N * N + 4ull * N + 4);
}

}  // namespace
}  // namespace BAND_NS
