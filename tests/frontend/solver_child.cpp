// The calling program of the solver test. It runs from a directory that holds a copy of
// libvexa.so (found through its run path $ORIGIN) and fake engines, and performs the steps
// given as arguments:
//   solver | banner          construct a vexa::Solver (without or with the banner)
//   param:KEY=VALUE          set a parameter for the following calls
//   solve:N:BITS             solve a zero model of N variables and width BITS; print the result
//   start:N:BITS             the same from a start solution whose bit 0 is set
//   prepare:N:BITS           prepare such a model
//   release | release-catch  release (catching and printing an exception)
//   props | props:SEP        print the properties (separator "; " or SEP)
//   get:KEY                  print one property as [value]
//   unlink:NAME              delete a file of this program's directory
//   threads:T                T threads at once construct solvers, read and print the
//                            properties, and solve models of 1 and of 100 variables
// Every dlopen of an engine file is recorded in the fake log.
#include <dlfcn.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_log.h"
#include "frontend/vexa_records.h"

// Interposes the loader's dlopen for this process, so the test counts how often and how
// libvexa opens each engine file by its bare name. (The interposer becomes the loader's
// caller: its run path, $ORIGIN, names the same directory as libvexa's.)
extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && std::string(file).rfind("qubo", 0) == 0) {
    fake_log(std::string("dlopen ") + file + (mode == RTLD_LAZY ? " lazy" : " other"));
  }
  return real(file, mode);
}

namespace {

vexa::Model zero_model(const std::string& size_bits) {
  const auto colon = size_bits.find(':');
  return vexa::Model(std::stoi(size_bits.substr(0, colon)),
                     std::stoi(size_bits.substr(colon + 1)));
}

std::string own_dir(const char* argv0) {
  const std::string path = argv0;
  return path.substr(0, path.rfind('/') + 1);
}

void race(int threads, const vexa::Param& param) {
  std::vector<std::thread> group;
  for (int t = 0; t < threads; ++t) {
    group.emplace_back([t, &param] {
      for (int round = 0; round < 10; ++round) {
        vexa::Solver solver(false);
        std::ostringstream out;
        solver.print(out, ",");
        if (solver.get("sizes").empty()) std::abort();
        const vexa::Model model((t + round) % 2 ? 100 : 1, 8);
        solver(model, param).print(out);
      }
    });
  }
  for (std::thread& thread : group) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<vexa::Solver> solver;
  vexa::Param param;
  for (int k = 1; k < argc; ++k) {
    const std::string step = argv[k];
    const std::string arg = step.substr(step.find(':') + 1);
    if (step == "solver" || step == "banner") {
      solver.emplace(step == "banner");
    } else if (step.rfind("param:", 0) == 0) {
      param.set(arg.substr(0, arg.find('=')), arg.substr(arg.find('=') + 1));
    } else if (step.rfind("solve:", 0) == 0) {
      (*solver)(zero_model(arg), param).print(std::cout, ";");
    } else if (step.rfind("start:", 0) == 0) {
      const vexa::Model model = zero_model(arg);
      vexa::Sol start(model.impl->n);
      start.set(0, true);
      (*solver)(model, param, start).print(std::cout, ";");
    } else if (step.rfind("prepare:", 0) == 0) {
      solver->prepare(zero_model(arg), param);
    } else if (step == "release") {
      solver->release();
    } else if (step == "release-catch") {
      try {
        solver->release();
      } catch (const std::exception& e) {
        std::cout << "caught " << e.what() << std::endl;
      }
    } else if (step == "props") {
      solver->print(std::cout, "; ");
    } else if (step.rfind("props:", 0) == 0) {
      solver->print(arg, std::cout);
    } else if (step.rfind("get:", 0) == 0) {
      std::cout << "[" << solver->get(arg) << "]" << std::endl;
    } else if (step.rfind("threads:", 0) == 0) {
      race(std::stoi(arg), param);
    } else if (step.rfind("unlink:", 0) == 0) {
      unlink((own_dir(argv[0]) + arg).c_str());
    } else {
      std::cerr << "unknown step " << step << std::endl;
      return 3;
    }
  }
  return 0;
}
