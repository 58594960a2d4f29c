// vexa::Param: the map, the callback pointer and the printer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "frontend/vexa_records.h"

namespace {

// Prints p with the given option into a fresh stream, so each check compares the whole printed
// text, line end included.
std::string printed(const vexa::Param& p, const std::string& option) {
  std::ostringstream out;
  p.print(option, out);
  return out.str();
}

// Does nothing when called; the tests use only its address, which they compare against the
// callback pointer stored in the record.
struct NoOp : vexa::Callback {
  void callback(const std::string&) override {}
};

TEST(Param, EmptySetPrintsNothing) {
  vexa::Param p;
  EXPECT_EQ(printed(p, ""), "");
  EXPECT_EQ(printed(p, ", "), "");
  EXPECT_EQ(p.get("time_limit"), "");
  EXPECT_EQ(p.impl->callback, nullptr);
}

// The whole option string goes between entries, and keys with empty values are left out while the
// line end is still written; the map's order is not fixed, so a two-key line passes in either
// order.
TEST(Param, PrinterSkipsEmptyValuesAndUsesWholeOptionAsSeparator) {
  vexa::Param p;
  p.set("time_limit", "10");
  p.set("verbose", "");
  EXPECT_EQ(printed(p, ""), "time_limit=10\n");
  p.set("gpus", "2");
  const std::string line = printed(p, ", ");
  EXPECT_TRUE(line == "time_limit=10, gpus=2\n" || line == "gpus=2, time_limit=10\n") << line;
  std::ostringstream other_order;
  // The stream-first form of print must give exactly the same text as the option-first form.
  p.print(other_order, ", ");
  EXPECT_EQ(other_order.str(), line);
  std::ostringstream by_default;
  p.print(by_default);
  EXPECT_EQ(by_default.str().find(' ') != std::string::npos, true);

  vexa::Param blanks;
  blanks.set("a", "");
  blanks.set("b", "");
  // Two keys that are both blank leave only the line end.
  EXPECT_EQ(printed(blanks, ";"), "\n");
}

TEST(Param, LastValueWinsAndEmptyValueStaysInTheMap) {
  vexa::Param p;
  p.set("k", "1");
  p.set("k", "2");
  EXPECT_EQ(p.get("k"), "2");
  p.set("k", "");
  // An empty value is stored, not erased; only the printer skips it.
  EXPECT_EQ(p.impl->params.count("k"), 1u);
  EXPECT_EQ(printed(p, ""), "\n");
}

// Copy construction and assignment duplicate the key map but keep the same callback pointer, so a
// change to a copy's keys leaves the source unchanged.
TEST(Param, CopiesShareTheCallback) {
  NoOp handler;
  vexa::Param p;
  p.set("a", "1");
  p.set(handler);
  {
    vexa::Param copy(p);
    EXPECT_EQ(copy.impl->callback, &handler);
    EXPECT_EQ(copy.get("a"), "1");
    copy.set("a", "2");
    EXPECT_EQ(p.get("a"), "1");
    vexa::Param assigned;
    assigned = p;
    assigned = assigned;
    EXPECT_EQ(assigned.impl->callback, &handler);
    EXPECT_EQ(assigned.get("a"), "1");
  }
  // With every copy gone, the handler's own state must still work: setting "new" marks new_wanted.
  handler.set("new");
  EXPECT_TRUE(handler.impl->new_wanted) << "destroying copies leaves the callback intact";
}

TEST(Param, AssignmentReplacesTheKeysAndTheCallback) {
  NoOp first, second;
  vexa::Param source;
  source.set("a", "1");
  source.set(first);
  vexa::Param target;
  target.set("a", "9");
  target.set("b", "2");
  target.set(second);
  // Assignment replaces rather than merges: key b, found only in the target, is gone, and the
  // callback becomes the source's.
  target = source;
  EXPECT_EQ(target.impl->params, source.impl->params);
  EXPECT_EQ(target.get("b"), "");
  EXPECT_EQ(target.impl->callback, &first);
  target.set("a", "3");
  EXPECT_EQ(source.get("a"), "1");
}

}  // namespace
