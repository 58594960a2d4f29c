// The standard error text of a process ended by exit_with_message, as a death-test regex
// that matches exactly that text.
#pragma once

#include <string>

// message with every regex special character escaped.
inline std::string regex_quoted(const std::string& message) {
  std::string regex;
  for (char c : message) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) regex += '\\';
    regex += c;
  }
  return regex;
}

inline std::string error_line(const std::string& message) {
  return "^Error: " + regex_quoted(message) + "\n$";
}

// The same line as the end of the text, after whatever a helper program (gunzip) wrote.
inline std::string last_error_line(const std::string& message) {
  return "Error: " + regex_quoted(message) + "\n$";
}
