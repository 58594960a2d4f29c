// Writes gzip-compressed test files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_dir.h"

// Compresses text with gzip into name in dir (through a plain file name, then renamed, so
// the name may hold any character); returns its path.
inline std::string write_gz(const TempDir& dir, const std::string& name, const std::string& text) {
  dir.write("plain.txt", text);
  const std::string command = "gzip -c " + dir.file("plain.txt") + " > " + dir.file("plain.gz");
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "gzip failed";
  std::filesystem::rename(dir.file("plain.gz"), dir.file(name));
  return dir.file(name);
}
