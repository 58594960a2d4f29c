// The front end's two shared helpers: the one way it reports an error, and the suffix test.
#include <cstdlib>
#include <iostream>
#include <string>

#include "vexa.h"

void exit_with_message(const std::string& message) {
  std::cerr << "Error: " << message << std::endl;
  std::exit(1);
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
