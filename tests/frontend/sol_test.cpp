// vexa::Sol: bit layout, attribute lookup, copies and moves, and the printer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "error_line.h"
#include "frontend/vexa_records.h"

namespace {

// Prints s with the given option into a fresh stream, so each check compares the whole printed
// text.
std::string printed(const vexa::Sol& s, const std::string& option) {
  std::ostringstream out;
  s.print(option, out);
  return out.str();
}

// n = 4, bits 1011, the single attribute energy=-3.
vexa::Sol example() {
  vexa::Sol s(4);
  s.set(0, true);
  s.set(2, true);
  s.set(3, true);
  s.set("energy", "-3");
  return s;
}

// A default solution has no bits and no words but still holds energy=0 as its one attribute, so it
// prints an empty bit line and then that attribute.
TEST(Sol, NewSolutionIsZeroWithEnergyZero) {
  const vexa::Sol empty;
  EXPECT_EQ(empty.impl->n, 0);
  EXPECT_EQ(empty.impl->words, 0);
  EXPECT_EQ(empty.get("energy"), "0");
  EXPECT_EQ(printed(empty, ""), "\nenergy=0\n");
  const vexa::Sol five(5);
  EXPECT_EQ(five.impl->attrs.size(), 1u);
  EXPECT_TRUE(five.impl->env.empty());
  EXPECT_EQ(five.impl->log.str(), "");
}

// words is n rounded up to whole 64-bit words, so 65 bits need 2. Bit k sits in word k/64 at
// position k%64: bit 129 is bit 1 of word 2, and bit 64 is bit 0 of word 1.
TEST(Sol, BitsArePackedSixtyFourToAWord) {
  constexpr struct {
    int n, words;
  } sizes[] = {{1, 1}, {63, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(vexa::Sol(c.n).impl->words, c.words);
  }
  vexa::Sol s(130);
  s.set(64, true);
  s.set(129, true);
  s.set(3, true);
  EXPECT_EQ(s.impl->bits[0], uint64_t{1} << 3);
  EXPECT_EQ(s.impl->bits[1], uint64_t{1});
  EXPECT_EQ(s.impl->bits[2], uint64_t{1} << 1);
  EXPECT_TRUE(s.get(64));
  EXPECT_FALSE(s.get(65));
  s.set(64, false);
  EXPECT_EQ(s.impl->bits[1], 0u);
}

// Any index below 0 or at or above n ends the process with exit code 1 and the message. This
// includes the smallest int, every index into an empty solution and 192, which lies past the last
// word of 130 bits. get and set are checked alike.
TEST(Sol, BitIndexOutsideTheSolutionEndsTheProcess) {
  constexpr struct {
    int n, k;
  } cases[] = {{4, 4}, {4, -1}, {0, 0}, {130, 192}, {130, -2147483647 - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << ", " << c.k);
    vexa::Sol s(c.n);
    const std::string message = "Solution bit index " + std::to_string(c.k) +
                                " out of range for " + std::to_string(c.n) + " variables.";
    EXPECT_EXIT(s.set(c.k, true), testing::ExitedWithCode(1), error_line(message));
    EXPECT_EXIT(s.get(c.k), testing::ExitedWithCode(1), error_line(message));
  }
}

// For a key held in both maps the attribute wins, so energy reads "0" despite env's 9. A missing
// key gives an empty string and adds no entry to either map.
TEST(Sol, KeyLookupPrefersAttributesThenEnvironment) {
  vexa::Sol s(1);
  s.impl->env["gpu"] = "cpu";
  s.impl->env["energy"] = "9";
  EXPECT_EQ(s.get("energy"), "0");
  EXPECT_EQ(s.get("gpu"), "cpu");
  EXPECT_EQ(s.get("nothing"), "");
  EXPECT_EQ(s.impl->attrs.count("nothing") + s.impl->env.count("nothing"), 0u);
}

// A part name (sol, attrs, env, log) prints only that part, and an option without one prints all
// of them. Whatever follows the name, or the whole option, is the separator: "," puts commas
// between bits, while a trailing space or no separator leaves the bits joined. An empty env or log
// prints nothing, not even a line end.
TEST(Sol, PrintOptionsAndSeparators) {
  const vexa::Sol s = example();
  constexpr struct {
    const char* option;
    const char* text;
  } cases[] = {
      {"", "1011\nenergy=-3\n"},
      {",", "1,0,1,1\nenergy=-3\n"},
      {"sol,", "1,0,1,1\n"},
      {"sol ", "1011\n"},
      {"sol", "1011\n"},
      {"attrs", "energy=-3\n"},
      {"env", ""},
      {"log", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(printed(s, c.option), c.text);
  }
  vexa::Sol full = example();
  full.set("tts", "");
  full.impl->env["gpu"] = "x";
  full.impl->log << "line one\n";
  // Unlike Param's printer, an attribute with an empty value is printed as tts=, and the order of
  // attributes is not fixed.
  const std::string attrs = printed(full, "attrs,");
  EXPECT_TRUE(attrs == "energy=-3,tts=\n" || attrs == "tts=,energy=-3\n") << attrs;
  EXPECT_EQ(printed(full, "env;"), "gpu=x\n");
  EXPECT_EQ(printed(full, "log"), "line one\n");
  // Printing reads the log without consuming it, so a second print gives the same text.
  EXPECT_EQ(printed(full, "log"), "line one\n") << "printing does not consume the log";
  std::ostringstream other_order;
  full.print(other_order, "-");
  EXPECT_EQ(other_order.str().substr(0, 8), "1-0-1-1\n");
  EXPECT_EQ(other_order.str(), printed(full, "-"));
}

// The option must match exactly and by case. A doubled separator, an unknown part or two part
// names each end the process with exit code 1.
TEST(Sol, WrongPrintOption) {
  const vexa::Sol s = example();
  for (const char* option : {"Sol", "sol,,", "bits", "attrs env"}) {
    SCOPED_TRACE(option);
    std::ostringstream out;
    EXPECT_EXIT(s.print(option, out), testing::ExitedWithCode(1),
                error_line(std::string("wrong sol print option \"") + option + "\"."));
  }
}

// Copies get their own bits, maps and log text. Each copy's log goes on from where the source's
// text ended, so writing to it appends after the copied lines.
TEST(Sol, CopiesAreDeepAndKeepTheLog) {
  vexa::Sol source = example();
  source.impl->env["gpu"] = "g";
  source.impl->log << "found\n";
  vexa::Sol first(source), second(source);
  EXPECT_EQ(first.impl->log.str(), "found\n");
  EXPECT_EQ(second.impl->log.str(), "found\n");
  EXPECT_EQ(printed(source, "log"), "found\n");
  first.impl->log << "more\n";
  EXPECT_EQ(first.impl->log.str(), "found\nmore\n") << "a copied log is appended to";
  first.set(1, true);
  EXPECT_FALSE(source.get(1));
  EXPECT_EQ(second.get("gpu"), "g");

  vexa::Sol big(200);
  // Assignment takes the source's size, so 200 bits in 4 words become 4 bits in 1 word.
  big = source;
  EXPECT_EQ(big.impl->n, 4);
  EXPECT_EQ(big.impl->words, 1);
  EXPECT_EQ(printed(big, "sol"), "1011\n");
  big.impl->log << "after\n";
  EXPECT_EQ(big.impl->log.str(), "found\nafter\n");
  vexa::Sol small(1);
  // Move-assigning a 130-bit temporary gives 3 words, so bit 129 can then be set.
  small = vexa::Sol(130);
  small.set(129, true);
  EXPECT_EQ(small.impl->words, 3);

  const std::string before = printed(source, "");
  vexa::Sol& same = source;
  // Self-assignment through a reference must keep every part, log included.
  source = same;
  EXPECT_EQ(printed(source, ""), before);
  EXPECT_EQ(before, "1011\nenergy=-3\ngpu=g\nfound\n");
}

// Move assignment exchanges the two records, so b receives a's, and self-move leaves the record in
// place. Move construction leaves the source's impl null, and such a solution can still be
// assigned to.
TEST(Sol, MovesHandOverOrExchangeRecords) {
  vexa::Sol a(1), b(2);
  vexa::Sol::Impl* ra = a.impl.get();
  vexa::Sol::Impl* rb = b.impl.get();
  a = std::move(b);
  EXPECT_EQ(a.impl.get(), rb);
  EXPECT_EQ(b.impl.get(), ra);
  a = std::move(a);
  EXPECT_EQ(a.impl.get(), rb);
  vexa::Sol c(std::move(a));
  EXPECT_EQ(c.impl.get(), rb);
  EXPECT_EQ(a.impl, nullptr);
  a = std::move(c);
  EXPECT_EQ(a.impl.get(), rb);
}

}  // namespace
