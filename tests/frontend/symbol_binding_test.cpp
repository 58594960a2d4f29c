// A calling program that defines functions of the names of libvexa's two exported helpers,
// exit_with_message and endsWith. The program's definitions are the ones its own calls
// reach; libvexa's calls must still reach libvexa's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "error_line.h"
#include "frontend/vexa_records.h"
#include "gz_file.h"
#include "temp_dir.h"

void exit_with_message(const std::string& message) {
  std::fprintf(stderr, "the program's exit_with_message: %s\n", message.c_str());
  std::_Exit(7);
}

bool endsWith(const std::string&, const std::string&) { return false; }

namespace {

TEST(OwnHelpers, TheProgramsCallsReachItsOwnDefinitions) {
  EXPECT_FALSE(endsWith("model.gz", ".gz"));
  EXPECT_EXIT(exit_with_message("x"), testing::ExitedWithCode(7),
              "^the program's exit_with_message: x\n$");
}

TEST(OwnHelpers, LibvexaKeepsItsOwnHelpers) {
  TempDir dir;
  const vexa::Model gz(write_gz(dir, "m.gz", "2 1 0 300\n0 1 300\n"));
  EXPECT_EQ(gz.get(1, 0), 300);
  const std::string bad = dir.write("bad.txt", "not a model");
  EXPECT_EXIT(vexa::Model{bad}, testing::ExitedWithCode(1), error_line("Wrong file (" + bad + ")"));
}

}  // namespace
