/*
 * Splits a print option: "attrs," gives selector "attrs" with separator ","; "attrs" alone gets a
 * blank separator.
 */
#include "print_option.h"

#include <cctype>

namespace vexa {

PrintOption parse_print_option(const std::string& option) {
  if (!option.empty() && !std::isalpha(static_cast<unsigned char>(option.back()))) {
    return {option.substr(0, option.size() - 1), option.substr(option.size() - 1)};
  }
  return {option, " "};
}

}  // namespace vexa
