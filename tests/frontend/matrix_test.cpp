// vexa::find_wbit, vexa::MAT and the in-memory vexa::Model.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <new>

#include "error_line.h"
#include "frontend/vexa_records.h"

namespace {

// find_wbit returns the smallest of 8, 16, 32 and 64 whose signed range holds both min and max.
// -129 and 128 each need 16, and 2147483648 needs 64. A reversed range such as (100, -5) still
// fits 8.
TEST(FindWbit, PicksNarrowestSignedWidth) {
  constexpr struct {
    int64_t min, max;
    int bits;
  } cases[] = {
      {-128, 127, 8},
      {-129, 0, 16},
      {0, 128, 16},
      {-32768, 32767, 16},
      {0, 32768, 32},
      {INT32_MIN, INT32_MAX, 32},
      {0, 2147483648LL, 64},
      {-2147483649LL, 0, 64},
      {100, -5, 8},
      {INT64_MIN, INT64_MAX, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ", " << c.max);
    EXPECT_EQ(vexa::find_wbit(c.min, c.max), c.bits);
  }
}

// Values are cut to the element width in two's complement. 300 in 8 bits is 300-256=44, 200 is
// -56, -129 is 127, and 40000 in 16 bits is 40000-65536.
TEST(Mat, AccessorsWrapToTheWidth) {
  constexpr struct {
    uint32_t bits;
    int64_t written, read;
  } cases[] = {
      {8, 300, 44},
      {8, 200, -56},
      {8, -129, 127},
      {16, 40000, 40000 - 65536},
      {16, -32768, -32768},
      {32, 4294967295LL, -1},
      {32, INT32_MIN, INT32_MIN},
      {64, INT64_MIN, INT64_MIN},
      {64, INT64_MAX, INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.written);
    // MAT(3, bits) is a 3 by 3 block, and bytes is the width in bytes (bits/8).
    vexa::MAT m(3, c.bits);
    EXPECT_EQ(m.bytes, c.bits / 8);
    // setter and getter take the matrix itself as their first argument.
    m.setter(m, 2, 1, c.written);
    EXPECT_EQ(m.getter(m, 2, 1), c.read);
    // MAT writes only (i, j), not its mirror; mirroring is Model's job.
    EXPECT_EQ(m.getter(m, 1, 2), 0) << "only the element written changes";
  }
}

TEST(Mat, CopyIsIndependentAndAssignmentChecksShape) {
  vexa::MAT a(2, 16);
  a.setter(a, 0, 1, -7);
  // The copy constructor gives the copy its own storage, so writing b leaves a unchanged.
  vexa::MAT b(a);
  b.setter(b, 0, 1, 9);
  EXPECT_EQ(a.getter(a, 0, 1), -7);
  a = b;
  EXPECT_EQ(a.getter(a, 0, 1), 9);
  // Self-assignment keeps the contents.
  a = a;
  EXPECT_EQ(a.getter(a, 0, 1), 9);

  vexa::MAT other_size(3, 16), other_width(2, 32);
  // Assignment needs equal size and equal bits. A mismatch ends the process with code 1 instead of
  // reshaping.
  EXPECT_EXIT(a = other_size, testing::ExitedWithCode(1), error_line("size does not match."));
  EXPECT_EXIT(a = other_width, testing::ExitedWithCode(1), error_line("bits does not match."));
}

TEST(Mat, RejectsBadWidthAndOversizedBlock) {
  EXPECT_EXIT(vexa::MAT(4, 12), testing::ExitedWithCode(1),
              error_line("bits=12 must be 8, 16, 32, or 64."));
  EXPECT_EXIT(vexa::MAT(4, 0), testing::ExitedWithCode(1),
              error_line("bits=0 must be 8, 16, 32, or 64."));
  // Here n*n is already near the 64-bit limit, so n*n*8 bytes cannot be counted. This ends the
  // process with a message rather than throwing.
  EXPECT_EXIT(vexa::MAT(4294967295u, 64), testing::ExitedWithCode(1),
              error_line("Matrix size 4294967295 at 64 bits is too large."));
}

// A block of a megabyte and more is mapped from the system instead of taken from the heap.
TEST(Mat, LargeBlocksStartAtZeroAndCopyLikeSmallOnes) {
  // 1100*1100 one-byte elements are 1210000 bytes, over a megabyte, so this block takes the mapped
  // path.
  vexa::MAT a(1100, 8);
  a.setter(a, 1099, 1099, -3);
  a.setter(a, 0, 1099, 5);
  // An element never written reads 0.
  EXPECT_EQ(a.getter(a, 550, 550), 0);
  vexa::MAT b(a);
  EXPECT_EQ(b.getter(b, 1099, 1099), -3);
  b.setter(b, 0, 1099, 6);
  EXPECT_EQ(a.getter(a, 0, 1099), 5);
  a = b;
  EXPECT_EQ(a.getter(a, 0, 1099), 6);
  // Ten gigabytes of elements, two of them written: only the pages written are spent.
  vexa::Model huge(100000, 8);
  huge.set(99999, 0, 7);
  EXPECT_EQ(huge.get(0, 99999), 7);
  EXPECT_EQ(huge.get(50000, 50000), 0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is in kilobytes, so 1<<20 is one gibibyte, a tenth of the 10^10-byte
  // model. The block must not be filled or touched in full.
  EXPECT_LT(usage.ru_maxrss, 1 << 20) << "peak resident kilobytes of this test program";
}

TEST(Mat, RefusedBlockThrowsBadAlloc) {
  // 2000000000 squared is 4e18 bytes, which can be counted but not granted, so std::bad_alloc is
  // thrown. A too-large count instead ends the process.
  EXPECT_THROW(vexa::MAT(2000000000u, 8), std::bad_alloc);
  EXPECT_THROW(vexa::Model(2000000000, 8), std::bad_alloc);
}

TEST(Mat, AccessorOutsideTheBlockEndsTheProcess) {
  vexa::MAT m(3, 32);
  // Indices are unsigned and checked against the size. Even 4294967295 is reported as given, not
  // wrapped.
  EXPECT_EXIT(m.setter(m, 3, 0, 1), testing::ExitedWithCode(1),
              error_line("Matrix index (3, 0) out of range for size 3."));
  EXPECT_EXIT(m.getter(m, 0, 4294967295u), testing::ExitedWithCode(1),
              error_line("Matrix index (0, 4294967295) out of range for size 3."));
}

// Model.set writes both (i, j) and (j, i), with the same wrapping as MAT. Each call adds one to
// set_count, while reserved stays 0.
TEST(Model, WritesBothTrianglesAndCountsChanges) {
  vexa::Model m(3, 8);
  m.set(0, 1, 300);
  m.set(2, 2, 200);
  EXPECT_EQ(m.get(0, 1), 44);
  EXPECT_EQ(m.get(1, 0), 44);
  EXPECT_EQ(m.get(2, 2), -56);
  EXPECT_EQ(m.impl->set_count, 2);
  EXPECT_EQ(m.impl->reserved, 0);
  // size and bits are also kept as text attributes.
  EXPECT_EQ(m.get("size"), "3");
  EXPECT_EQ(m.get("bits"), "8");

  vexa::Model wide(2, 64);
  wide.set(0, 1, INT64_MIN);
  EXPECT_EQ(wide.get(1, 0), INT64_MIN);
}

TEST(Model, WidthFromRange) {
  // The int64_t arguments select the range constructor, which takes its width from find_wbit.
  // -1000..5 gives 16 and 0..100 gives 8.
  vexa::Model a(5, int64_t{-1000}, int64_t{5});
  EXPECT_EQ(a.impl->bits, 16);
  EXPECT_EQ(a.impl->mat.bits, 16u);
  EXPECT_EQ(a.get("size"), "5");
  EXPECT_EQ(a.get("bits"), "16");
  EXPECT_EQ(vexa::Model(5, int64_t{0}, int64_t{100}).impl->bits, 8);
}

// The copy constructor copies the weights and bits but no attribute, and set_count starts at 0.
// After that, both models change independently.
TEST(Model, CopyHasWeightsOnly) {
  vexa::Model source(5, 16);
  source.set(1, 4, -300);
  source.set("name", "x");
  vexa::Model copy(source);
  EXPECT_EQ(copy.get("size"), "");
  EXPECT_EQ(copy.get("bits"), "");
  EXPECT_EQ(copy.get("name"), "");
  EXPECT_EQ(copy.impl->set_count, 0);
  EXPECT_EQ(copy.impl->bits, 16);
  EXPECT_EQ(copy.get(4, 1), -300);
  copy.set(1, 4, 1);
  source.set(0, 0, 2);
  EXPECT_EQ(source.get(1, 4), -300);
  EXPECT_EQ(copy.get(0, 0), 0);
}

// Assignment replaces all of a's weights, so (0,0) goes back to 0, but keeps a's attributes.
// set_count goes from 1 to 2, so the assignment counts as one change.
TEST(Model, AssignmentCopiesWeightsAndCountsOne) {
  vexa::Model a(2, 32), b(2, 32);
  a.set("name", "a");
  a.set(0, 0, 5);
  b.set(0, 1, 7);
  a = b;
  EXPECT_EQ(a.get(0, 0), 0);
  EXPECT_EQ(a.get(1, 0), 7);
  EXPECT_EQ(a.get("name"), "a");
  EXPECT_EQ(a.impl->set_count, 2);

  vexa::Model three(3, 32), narrow(2, 16);
  EXPECT_EXIT(a = three, testing::ExitedWithCode(1), error_line("size does not match."));
  EXPECT_EXIT(narrow = a, testing::ExitedWithCode(1), error_line("bits does not match."));
}

// Attributes are plain text. Setting "bits" changes neither the width nor the matrix, and reading
// a missing name returns "" without adding it.
TEST(Model, AttributesAreTextOnly) {
  vexa::Model m(2, 8);
  m.set("bits", "64");
  EXPECT_EQ(m.get("bits"), "64");
  EXPECT_EQ(m.impl->bits, 8);
  EXPECT_EQ(m.impl->mat.bits, 8u);
  EXPECT_EQ(m.get("missing"), "");
  EXPECT_EQ(m.impl->attrs.count("missing"), 0u);
}

TEST(Model, EmptyModelIsValid) {
  vexa::Model m(0, 8);
  EXPECT_EQ(m.impl->n, 0);
  EXPECT_EQ(m.get("size"), "0");
}

TEST(Model, RejectsBadSizeWidthAndIndices) {
  EXPECT_EXIT(vexa::Model(4, 12), testing::ExitedWithCode(1),
              error_line("bits=12 must be 8, 16, 32, or 64."));
  EXPECT_EXIT(vexa::Model(-1, 8), testing::ExitedWithCode(1),
              error_line("Model size -1 is negative."));
  // bits is checked as unsigned, so -8 is reported as 4294967288.
  EXPECT_EXIT(vexa::Model(4, -8), testing::ExitedWithCode(1),
              error_line("bits=4294967288 must be 8, 16, 32, or 64."));

  vexa::Model m(3, 8);
  // get and set check both indices the same way, and negative values are printed signed, down to
  // INT_MIN.
  constexpr struct {
    int i, j;
    const char* message;
  } cases[] = {
      {-1, 0, "Model index (-1, 0) out of range for 3 variables."},
      {0, 3, "Model index (0, 3) out of range for 3 variables."},
      {2, -2147483647 - 1, "Model index (2, -2147483648) out of range for 3 variables."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(m.set(c.i, c.j, 1), testing::ExitedWithCode(1), error_line(c.message));
    EXPECT_EXIT(m.get(c.i, c.j), testing::ExitedWithCode(1), error_line(c.message));
  }
}

}  // namespace
