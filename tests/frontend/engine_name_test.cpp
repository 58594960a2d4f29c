// The engine file-name pattern, the arithmetic text check and the engine choice rule.
#include <gtest/gtest.h>

#include "frontend/engine_choice.h"
#include "frontend/engine_name.h"

namespace {

// Accepted names have the form qubo, three underscore-joined decimal fields, then ".so". Leading
// zeros are allowed (0064 gives 64) and each field may be at most 1000000000. The third field is
// checked but not returned: qubo64_32_64.so yields bits 32. Case, separators, the suffix and any
// sign or blank are all exact.
TEST(EngineName, AcceptsExactlyThePattern) {
  constexpr struct {
    const char* name;
    bool engine;
    int32_t size, bits;
  } cases[] = {
      {"qubo16384_32_32.so", true, 16384, 32},
      {"qubo0064_32_32.so", true, 64, 32},
      {"qubo64_32_64.so", true, 64, 32},
      {"qubo1024_16_32.so", true, 1024, 16},
      {"qubo1000000000_1000000000_1000000000.so", true, 1000000000, 1000000000},
      {"qubo0000000000001_8_8.so", true, 1, 8},
      {"qubo0_32_32.so", true, 0, 32},
      {"qubo1000000001_32_32.so", false, 0, 0},
      {"qubo12345678901_32_32.so", false, 0, 0},
      {"qubo64_1000000001_32.so", false, 0, 0},
      {"qubo64_32_1000000001.so", false, 0, 0},
      {"qubo99999999999999999999_32_32.so", false, 0, 0},
      {"qubo1024_32_32.so.1", false, 0, 0},
      {"qubo1024_32.so", false, 0, 0},
      {"Qubo1024_32_32.so", false, 0, 0},
      {"qubo1024-32-32.so", false, 0, 0},
      {"qubo_1024_32_32.so", false, 0, 0},
      {"qubo1024__32_32.so", false, 0, 0},
      {"qubo1024_32_32.SO", false, 0, 0},
      {"qubo1024_32_32so", false, 0, 0},
      {"qubo1024_32_32", false, 0, 0},
      {"qubo1024_32_+32.so", false, 0, 0},
      {"qubo 1024_32_32.so", false, 0, 0},
      {"xqubo1024_32_32.so", false, 0, 0},
      {"qubo", false, 0, 0},
      {"", false, 0, 0},
      {".", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t size = 0, bits = 0;
    // ASSERT stops at the first wrong accept or reject, before the outputs are compared.
    ASSERT_EQ(vexa::parse_engine_name(c.name, size, bits), c.engine);
    // The outputs are only compared for names the parser accepts.
    if (c.engine) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(bits, c.bits);
    }
  }
}

TEST(EngineName, BuildsTheFileName) {
  // The fields are joined as given, so the text "064" keeps its leading zero.
  EXPECT_EQ(vexa::engine_file_name(16384, 32, "32"), "qubo16384_32_32.so");
  EXPECT_EQ(vexa::engine_file_name(64, 64, "064"), "qubo64_64_064.so");
}

TEST(EngineName, ArithmeticTextIsDecimalDigits) {
  // Any length of ASCII digits is accepted; there is no range limit here.
  for (const char* good : {"0", "32", "0064", "123456789012345678901234567890"}) {
    EXPECT_TRUE(vexa::is_decimal_digits(good)) << good;
  }
  // Refused: empty text, blanks at either end, signs, other characters, a non-ASCII byte sequence,
  // and digits followed by a shell separator.
  for (const char* bad : {"", " 32", "32 ", "+32", "-1", "3x", "\xd9\xa3", "1/2", "32;rm"}) {
    EXPECT_FALSE(vexa::is_decimal_digits(bad)) << bad;
  }
}

// Among installed pairs with size >= n and bits >= the requested bits, choose_engine takes the
// smallest size, then the smallest bits at that size. For n=100 and bits=16, {128, 8} lacks bits,
// so {128, 32} wins over {256, 16}. A size-0 engine is never chosen even for n=0. Negative
// requests are met by any engine, and nullopt means nothing fits.
TEST(EngineChoice, SmallestSizeThenSmallestBits) {
  using Pairs = std::set<vexa::EnginePair>;
  const struct {
    Pairs installed;
    int32_t n, bits;
    std::optional<vexa::EnginePair> chosen;
  } cases[] = {
      {{{64, 32}, {128, 8}, {128, 32}, {256, 16}}, 100, 16, {{128, 32}}},
      {{{1024, 32}, {1024, 64}}, 10, 8, {{1024, 32}}},
      {{{1024, 32}, {1024, 64}}, 10, 64, {{1024, 64}}},
      {{{64, 32}, {128, 32}}, 64, 32, {{64, 32}}},
      {{{64, 32}, {128, 32}}, 65, 32, {{128, 32}}},
      {{{0, 32}, {64, 16}, {64, 32}}, 0, 8, {{64, 16}}},
      {{{0, 32}}, 0, 8, std::nullopt},
      {{{64, 32}, {16384, 32}}, 100, 64, std::nullopt},
      {{{64, 32}}, 65, 8, std::nullopt},
      {{}, 1, 8, std::nullopt},
      {{{64, 8}}, -5, -3, {{64, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " bits=" << c.bits);
    // std::optional compares equal when both are empty or when both hold equal pairs.
    EXPECT_EQ(vexa::choose_engine(c.installed, c.n, c.bits), c.chosen);
  }
}

}  // namespace
