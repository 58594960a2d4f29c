// Line patterns for tests of standard-error output.
#pragma once

#include <gtest/gtest.h>
#include <regex.h>

#include <string>

namespace vexa_test {

// Whether the whole line matches a POSIX extended regular expression in which "\e" stands for
// the escape character.
inline bool matches(const std::string& line, const std::string& pattern) {
  std::string p = "^";
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'e') {
      p += '\x1b';
      ++i;
    } else {
      p += pattern[i];
    }
  }
  p += "$";
  regex_t re;
  if (regcomp(&re, p.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    ADD_FAILURE() << "bad pattern " << pattern;
    return false;
  }
  const bool found = regexec(&re, line.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return found;
}

}  // namespace vexa_test
