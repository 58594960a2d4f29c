// The option text of vexa::Sol::print and vexa::Model::print: a selector word, optionally
// followed by one separator character.
#pragma once

#include <string>

namespace vexa {

struct PrintOption {
  std::string selector;  // the option without its separator character
  std::string separator;  // that character, or a blank when the option has none
};

// A last character that is not a letter (isalpha) is the separator; otherwise a blank is.
PrintOption parse_print_option(const std::string& option);

}  // namespace vexa
