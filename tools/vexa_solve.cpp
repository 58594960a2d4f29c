// vexa_solve: reads a model file, solves it and prints the solution.
//
//   vexa_solve MODEL [key=value ...]
//
// Each key=value becomes a solver parameter (for example time_limit=10 verbose=1). The
// solution (bits, attributes, environment and log) goes to standard output. A standard
// exception that reaches the program (an allocation refused, for one) is reported as
// "Error: " and its text, with exit status 1.
#include <exception>
#include <iostream>
#include <string>

#include "vexa.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: vexa_solve MODEL [key=value ...]" << std::endl;
    return 2;
  }
  vexa::Param param;
  for (int k = 2; k < argc; ++k) {
    const std::string arg = argv[k];
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "usage: vexa_solve MODEL [key=value ...]" << std::endl;
      return 2;
    }
    param.set(arg.substr(0, eq), arg.substr(eq + 1));
  }
  try {
    vexa::Model model(argv[1]);
    vexa::Solver solver;
    vexa::Sol sol = solver(model, param);
    sol.print(std::cout);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
