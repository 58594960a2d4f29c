// The standard error text of a process ended by exit_with_message, as a death-test regex
// that matches exactly that text.
#pragma once

#include <string>

inline std::string error_line(const std::string& message) {
  std::string regex = "^Error: ";
  for (char c : message) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) regex += '\\';
    regex += c;
  }
  return regex + "\n$";
}
