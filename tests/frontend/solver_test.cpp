// vexa::Solver against fake engines: a fresh directory holds copies of libvexa.so, the child
// program and fake engines under engine file names; the child runs there, so the directory
// scan, the choice, dlopen by bare name through the run path, the entry-point lookups and
// the call order are those of a real installation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The user and group id the child switches to when the test runs as root, so that the directory's
// permission bits take effect.
constexpr uid_t kNobody = 65534;

// What one child run left behind: its exit status, its captured standard output and error, the
// fake engines' call log and its memory peak.
struct Outcome {
  int exit_code;  // -1 when the child did not exit normally
  std::string out, err, log;
  long peak_kb;  // the child's peak resident size, kilobytes

  // The last line of standard error, with its end of line.
  std::string last_err_line() const {
    // The search starts before the final character so a trailing line end is not taken as the
    // break; for "a\nb\n" (size 4) it starts at 2, finds the newline at 1 and returns "b\n". With
    // no earlier newline the whole text is returned.
    const size_t start = err.rfind('\n', err.size() < 2 ? 0 : err.size() - 2);
    return start == std::string::npos ? err : err.substr(start + 1);
  }

  // The log lines that contain text.
  std::vector<std::string> lines_with(const std::string& text) const {
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

// The sanitizer runtimes wrap dlopen and so become the loader's caller, whose run path is
// searched for a bare name instead of libvexa's. Under them the library path names the
// installation too, after any directory that the test put first.
void find_engines_under_sanitizers(const std::string& dir) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const char* given = std::getenv("LD_LIBRARY_PATH");
  // An unset or empty variable gives just dir, so no empty entry is added to the path.
  const std::string path = given != nullptr && *given ? std::string(given) + ":" + dir : dir;
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
#else
  (void)dir;
#endif
}

// Reads a whole file; a file that was never written, such as a log with no calls, gives an empty
// string.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary directory laid out like an installation: libvexa.so and the child side by side, with
// fake engines added under chosen names. copy_file throws if the name already exists, so each name
// can be added only once.
class Installation {
 public:
  Installation() {
    fs::copy_file(VEXA_LIB, dir_.file("libvexa.so"));
    fs::copy_file(VEXA_CHILD, dir_.file("solver_child"));
  }

  // Copies a fake engine library into the directory under name.
  Installation& engine(const std::string& name, const char* fake = VEXA_FAKE_FULL) {
    fs::copy_file(fake, dir_.file(name));
    return *this;
  }

  // Copies a program into the directory.
  Installation& program(const char* path, const std::string& name) {
    fs::copy_file(path, dir_.file(name));
    return *this;
  }

  // Runs the child program with steps.
  Outcome run(const std::vector<std::string>& steps,
              const std::vector<std::string>& env = {}) const {
    return exec("solver_child", steps, env);
  }

  // Runs the program name of the directory with args; one that hangs (a lock never
  // released) is killed.
  Outcome exec(const std::string& name, const std::vector<std::string>& args,
               const std::vector<std::string>& env, uid_t as_user = 0) const {
    const std::string log = dir_.file("calls.log"), out = dir_.file("out.txt"),
                      err = dir_.file("err.txt");
    // The log is removed so that its text belongs to this run alone; out and err are truncated by
    // freopen.
    fs::remove(log);
    const pid_t pid = fork();
    if (pid == 0) {
      // The group is set before the user, since after setuid the process could no longer change
      // it. Codes 97, 98 and 99 mark a failure in the child before the program itself runs.
      if (as_user != 0 && (setgid(as_user) != 0 || setuid(as_user) != 0)) _exit(97);
      setenv("VEXA_FAKE_LOG", log.c_str(), 1);
      // The child finds engines only through the run path, unless env or the sanitizer step below
      // sets the library path again.
      unsetenv("LD_LIBRARY_PATH");
      // putenv keeps the pointer it is given, so each entry is duplicated and left to the child.
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      find_engines_under_sanitizers(dir_.path());
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(99);
      // argv[0] is the full path, which the child program uses to find its own directory for
      // unlink steps.
      std::vector<char*> argv{strdup(dir_.file(name).c_str())};
      for (const std::string& s : args) argv.push_back(strdup(s.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(98);
    }
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls without blocking every 5 ms for up to 60 seconds. A child still running then is killed
    // and reaped, so wait4 still fills usage, whose ru_maxrss gives the peak.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child killed by a signal, including the deadline kill, reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err), slurp(log),
            usage.ru_maxrss};
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Each fatal error is written as "Error: ", the message and a line end.
std::string error_text(const std::string& message) { return "Error: " + message + "\n"; }

// Three engines share two sizes, so sizes lists each size once in ascending order and max_size is
// the largest. The props line has six entries, hence five ';'. An unknown key reads as empty and
// is not listed. With an empty separator the entries are joined by a single space, checked by
// rewriting each "; ".
TEST(SolverDiscovery, PropertiesDescribeTheInstalledEngines) {
  Installation in;
  in.engine("qubo64_32_32.so").engine("qubo1024_16_32.so").engine("qubo1024_32_32.so");
  const Outcome o = in.run({"solver", "props", "get:max_size", "get:sizes", "get:version",
                            "get:nothing", "props:"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  std::istringstream lines(o.out);
  std::string props, max_size, sizes, version, nothing, spaced;
  std::getline(lines, props);
  std::getline(lines, max_size);
  std::getline(lines, sizes);
  std::getline(lines, version);
  std::getline(lines, nothing);
  std::getline(lines, spaced);
  EXPECT_EQ(max_size, "[1024]");
  EXPECT_EQ(sizes, "[64,1024]");
  EXPECT_EQ(version, "[2024-12-29]");
  EXPECT_EQ(nothing, "[]");
  for (const char* entry : {"version=2024-12-29", "max_size=1024", "max_bits=32",
                            "sizes=64,1024", "solver=VEXA QUBO Solver (", "license="}) {
    EXPECT_NE(props.find(entry), std::string::npos) << entry << " in " << props;
  }
  EXPECT_EQ(std::count(props.begin(), props.end(), ';'), 5) << props;
  EXPECT_EQ(props.find("nothing"), std::string::npos);
  std::string expected_spaced = props;
  for (size_t at; (at = expected_spaced.find("; ")) != std::string::npos;) {
    expected_spaced.replace(at, 2, " ");
  }
  EXPECT_EQ(spaced, expected_spaced);
}

// Only a name with three runs of digits in the exact shape shown counts. The expected output shows
// 0064 read as 64 and 1000000000 accepted, while 1000000001, an eleven-digit size, and versioned,
// shortened, capitalised, dashed or prefixed names are skipped.
TEST(SolverDiscovery, NamePatternLimitsInARealDirectory) {
  Installation in;
  for (const char* name : {"qubo1000000000_32_32.so", "qubo0064_8_32.so", "qubo1000000001_32_32.so",
                           "qubo12345678901_32_32.so", "qubo1024_32_32.so.1", "qubo1024_32.so",
                           "Qubo1024_32_32.so", "qubo1024-32-32.so", "qubo_1024_32_32.so"}) {
    in.engine(name);
  }
  fs::create_directory(in.dir().file("qubo2048_32_32.so"));  // the kind is not looked at
  const Outcome o = in.run({"solver", "get:sizes", "get:max_bits"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, "[64,2048,1000000000]\n[32]\n");
}

// Names that fail the pattern leave the scan empty, and an empty scan ends the process with exit
// code 1 at construction.
TEST(SolverDiscovery, NoEngineEndsTheProcess) {
  Installation in;
  in.engine("qubo64_32_32.so.1").engine("libqubo64_32_32.so");
  const Outcome o = in.run({"solver"});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, error_text("No VEXA QUBO solver found."));
}

// Each construction with the banner writes it to standard error. A later solver still reports both
// sizes after both files are deleted, so what the first scan found is kept for the process.
TEST(SolverDiscovery, BannerAndRepeatedScansKeepWhatWasFound) {
  Installation in;
  in.engine("qubo64_32_32.so").engine("qubo1024_32_32.so");
  const Outcome o = in.run({"banner", "unlink:qubo1024_32_32.so", "unlink:qubo64_32_32.so",
                            "solver", "get:sizes", "banner"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, "[64,1024]\n");
  const std::string banner_end = " Ver: 2024-12-29\n";
  const size_t first_line = o.err.find('\n') + 1;
  ASSERT_NE(o.err.find(banner_end), std::string::npos) << o.err;
  EXPECT_EQ(o.err.rfind("VEXA QUBO Solver (https://", 0), 0u) << o.err;
  // The banner is the first two lines of standard error, and the whole error text must be exactly
  // two copies of it.
  const std::string banner = o.err.substr(0, o.err.find('\n', first_line) + 1);
  EXPECT_EQ(o.err, banner + banner) << "two banners, each a banner line and a licence line";
}

TEST(SolverDiscovery, UnlistableDirectoryEndsTheProcess) {
  Installation in;
  in.engine("qubo64_32_32.so");
  // Entering and writing is allowed, listing is not; root lists any directory, so then the
  // child runs as an unprivileged user that owns the directory.
  const bool root = geteuid() == 0;
  if (root && chown(in.dir().path().c_str(), kNobody, kNobody) != 0) GTEST_SKIP();
  // The owner may create and enter files but not read the directory, so listing it fails while the
  // child can still run from it.
  fs::permissions(in.dir().path(), fs::perms::owner_write | fs::perms::owner_exec);
  const Outcome o = in.exec("solver_child", {"solver"}, {}, root ? kNobody : 0);
  // Permissions are restored before any check so the temporary directory can still be removed.
  fs::permissions(in.dir().path(), fs::perms::owner_all);
  // A code of 97 or more means the child failed before the program ran, as when the switched user
  // cannot reach the directory.
  if (root && o.exit_code >= 97) GTEST_SKIP() << "the unprivileged user cannot reach TMPDIR";
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, error_text("Cannot open " + in.dir().path()));
}

// The choice takes the smallest size that holds n, then the smallest width that holds bits. 100
// variables of width 16 go to 128_32 because 128_8 is too narrow, 128 of width 8 fit 128_8
// exactly, and 129 need 256.
TEST(SolverChoice, ChoosesSmallestSizeThenBitsAndPassesTheRecords) {
  Installation in;
  in.engine("qubo64_32_32.so").engine("qubo128_8_32.so").engine("qubo128_32_32.so")
      .engine("qubo256_16_32.so");
  const Outcome o = in.run({"solver", "solve:100:16", "solve:128:8", "solve:129:8"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.lines_with("qubo_solve"),
            (std::vector<std::string>{"qubo128_32_32.so qubo_solve n=100 bits=16",
                                      "qubo128_8_32.so qubo_solve n=128 bits=8",
                                      "qubo256_16_32.so qubo_solve n=129 bits=8"}));
  // The result has the model's n bits and what the engine wrote into it.
  std::string bits = "1";
  // The bit line has all 100 bits joined by ";" with bit 0 set by the fake engine; the attributes
  // written by the engine follow it.
  for (int k = 1; k < 100; ++k) bits += ";0";
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), bits);
  EXPECT_NE(o.out.find("\nenergy=-1\nsolver=qubo128_32_32.so\nfake log line\n"),
            std::string::npos)
      << o.out;
}

// A refusal names the largest installed size and width and opens no file. A size-0 engine is
// listed but never chosen, not even for zero variables, so an installation holding only that one
// refuses every model.
TEST(SolverChoice, NoEngineHoldsTheModel) {
  Installation in;
  in.engine("qubo64_32_32.so").engine("qubo16384_32_32.so").engine("qubo0_32_32.so");
  constexpr struct {
    const char* step;
    const char* message;
  } cases[] = {
      {"solve:100:64",
       "No VEXA kernel can hold this QUBO (needs size >= 100 and matrix bits >= 64). Installed "
       "kernels: max size 16384, max bits 32. Build a bigger one with `make multi`."},
      {"prepare:16385:8",
       "No VEXA kernel can hold this QUBO (needs size >= 16385 and matrix bits >= 8). "
       "Installed kernels: max size 16384, max bits 32. Build a bigger one with `make multi`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const Outcome o = in.run({"solver", c.step});
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, error_text(c.message));
    EXPECT_EQ(o.lines_with("dlopen"), std::vector<std::string>{});
  }
  const Outcome zero = in.run({"solver", "solve:0:8"});
  ASSERT_EQ(zero.exit_code, 0) << zero.err;
  EXPECT_EQ(zero.lines_with("qubo_solve"),
            std::vector<std::string>{"qubo64_32_32.so qubo_solve n=0 bits=8"});

  Installation only_zero;
  only_zero.engine("qubo0_32_32.so");
  const Outcome none = only_zero.run({"solver", "solve:0:8"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, error_text("No VEXA kernel can hold this QUBO (needs size >= 0 and "
                                 "matrix bits >= 8). Installed kernels: max size 0, max bits "
                                 "32. Build a bigger one with `make multi`."));
}

// The choice uses only size and width. The file name then takes arithmetic_bits as its third
// number, defaulting to the chosen width, and that name is opened directly. A parameter set once
// applies to every later call, and its value is passed to the engine as well.
TEST(SolverChoice, ArithmeticTextNamesTheFile) {
  Installation in;
  in.engine("qubo1024_32_64.so").engine("qubo256_64_64.so").engine("qubo256_64_32.so");
  const Outcome o = in.run({"solver", "solve:200:64", "param:arithmetic_bits=32", "solve:200:64",
                            "param:arithmetic_bits=64", "solve:300:32"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.lines_with("dlopen"),
            (std::vector<std::string>{"dlopen qubo256_64_64.so lazy",
                                      "dlopen qubo256_64_32.so lazy",
                                      "dlopen qubo1024_32_64.so lazy"}));
  EXPECT_EQ(o.lines_with("qubo_solve"),
            (std::vector<std::string>{
                "qubo256_64_64.so qubo_solve n=200 bits=64",
                "qubo256_64_32.so qubo_solve n=200 bits=64 arithmetic_bits=32",
                "qubo1024_32_64.so qubo_solve n=300 bits=32 arithmetic_bits=64"}));
  // Without the parameter a 32-bit choice names qubo1024_32_32.so, which is not there.
  const Outcome missing = in.run({"solver", "solve:300:32"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err,
            error_text("qubo1024_32_32.so: cannot open shared object file: No such file or "
                       "directory"));
}

// The value must be nothing but decimal digits, so signs, spaces, a hex prefix, trailing text and
// an empty value are each refused with exit code 1. The check follows the choice, so an unheld
// model reports the choice error instead, and it precedes any dlopen, so the log stays empty.
TEST(SolverChoice, BadArithmeticBitsEndsAfterTheChoiceAndBeforeAnyFileIsOpened) {
  Installation in;
  in.engine("qubo64_32_32.so");
  for (const char* value : {"3x", "", " 32", "-32", "32;x", "0x20"}) {
    SCOPED_TRACE(value);
    for (const char* call : {"solve:10:8", "start:10:8", "prepare:10:8"}) {
      const Outcome o =
          in.run({"solver", std::string("param:arithmetic_bits=") + value, call});
      EXPECT_EQ(o.exit_code, 1);
      EXPECT_EQ(o.err, error_text(std::string("Parameter arithmetic_bits=\"") + value +
                                  "\" must be a non-empty run of decimal digits."));
      EXPECT_EQ(o.log, "") << "no engine file was opened";
    }
  }
  const Outcome unheld = in.run({"solver", "param:arithmetic_bits=x", "solve:10:64"});
  EXPECT_EQ(unheld.exit_code, 1);
  EXPECT_EQ(unheld.err, error_text("No VEXA kernel can hold this QUBO (needs size >= 10 and "
                                   "matrix bits >= 64). Installed kernels: max size 64, max "
                                   "bits 32. Build a bigger one with `make multi`."));
}

// A release before any solve calls nothing. The engine is opened lazily once, on first use, and
// every later call, including those after release and through a new solver, reuses it without
// another dlopen.
TEST(SolverCalls, OpensEachFileOnceAndCallsTheEntries) {
  Installation in;
  in.engine("qubo64_32_32.so");
  const Outcome o = in.run({"solver", "release", "solve:10:8", "solve:20:16", "start:30:32",
                            "prepare:5:8", "release", "solver", "solve:40:8"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.log,
            "dlopen qubo64_32_32.so lazy\n"
            "qubo64_32_32.so loaded\n"
            "qubo64_32_32.so qubo_solve n=10 bits=8\n"
            "qubo64_32_32.so qubo_solve n=20 bits=16\n"
            "qubo64_32_32.so qubo_solve_start n=30 bits=32 start_n=30 start_bit0=1\n"
            "qubo64_32_32.so qubo_prepare n=5 bits=8\n"
            "qubo64_32_32.so qubo_release\n"
            "qubo64_32_32.so qubo_solve n=40 bits=8\n");
}

// Release visits only opened engines that export qubo_release, in file-name order as text, so
// "qubo128" comes before "qubo64". The solve-only 256 engine is skipped, and 512 was never opened.
TEST(SolverCalls, ReleaseVisitsOpenedEnginesInFileNameOrder) {
  Installation in;
  in.engine("qubo64_32_32.so").engine("qubo128_32_32.so")
      .engine("qubo256_32_32.so", VEXA_FAKE_SOLVE_ONLY).engine("qubo512_32_32.so");
  const Outcome o = in.run({"solver", "solve:10:8", "solve:200:8", "solve:100:8", "release"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.lines_with("qubo_release"),
            (std::vector<std::string>{"qubo128_32_32.so qubo_release",
                                      "qubo64_32_32.so qubo_release"}));
  EXPECT_EQ(o.lines_with("qubo512"), std::vector<std::string>{});
}

// A missing qubo_prepare is skipped without error, as is a missing qubo_release. A missing
// qubo_solve_start ends the process with the loader's undefined-symbol text, which begins with the
// full path of the file.
TEST(SolverCalls, OptionalAndMissingEntryPoints) {
  Installation in;
  in.engine("qubo64_32_32.so", VEXA_FAKE_NO_PREPARE)
      .engine("qubo128_32_32.so", VEXA_FAKE_SOLVE_ONLY);
  const Outcome o = in.run({"solver", "prepare:10:8", "solve:10:8", "prepare:100:8",
                            "solve:100:8", "release"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.log,
            "dlopen qubo64_32_32.so lazy\n"
            "qubo64_32_32.so loaded\n"
            "qubo64_32_32.so qubo_solve n=10 bits=8\n"
            "dlopen qubo128_32_32.so lazy\n"
            "qubo128_32_32.so loaded\n"
            "qubo128_32_32.so qubo_solve n=100 bits=8\n"
            "qubo64_32_32.so qubo_release\n");

  const Outcome start = in.run({"solver", "start:100:8"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_EQ(start.err.rfind("Error: " + in.dir().file("qubo128_32_32.so") +
                                ": undefined symbol: qubo_solve_start",
                            0),
            0u)
      << start.err;
}

// Files are opened only when first needed, so a file deleted after the scan fails at the first
// solve with the loader's message.
TEST(SolverCalls, EngineDeletedAfterTheScan) {
  Installation in;
  in.engine("qubo64_32_32.so");
  const Outcome o = in.run({"solver", "unlink:qubo64_32_32.so", "solve:10:8"});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, error_text("qubo64_32_32.so: cannot open shared object file: No such file "
                              "or directory"));
}

// A dlopen by bare name finds a same-named broken file earlier on the library path first, and the
// loader's text is passed on unchanged; the valid engine beside the library is not loaded.
TEST(SolverCalls, BrokenEngineFirstOnTheLibraryPathEndsWithTheLoadersText) {
  Installation in;
  in.engine("qubo64_32_32.so");
  const TempDir elsewhere;
  const std::string broken = elsewhere.write("qubo64_32_32.so", "not a shared object\n");
  // The test process loads the broken file itself to learn the exact text the loader gives for it.
  ASSERT_EQ(dlopen(broken.c_str(), RTLD_LAZY), nullptr);
  const std::string loader_text = dlerror();
  const Outcome o = in.run({"solver", "solve:10:8"}, {"LD_LIBRARY_PATH=" + elsewhere.path()});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err, error_text(loader_text));
  EXPECT_EQ(o.lines_with("loaded"), std::vector<std::string>{}) << "the engine beside libvexa";
}

// With the fake throwing from release, each of the two releases calls the engine and the exception
// reaches the caller. The later solve still runs, so the lock is let go on the exception path; a
// held lock would hang the child until the deadline kill.
TEST(SolverCalls, ReleaseUnlocksWhenAnEngineThrows) {
  Installation in;
  in.engine("qubo64_32_32.so");
  const Outcome o = in.run({"solver", "solve:10:8", "release-catch", "release-catch",
                            "solve:11:8"},
                           {"VEXA_FAKE_THROW=1"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  size_t caught = 0;
  // Counts every match, resuming one character past each.
  for (size_t at = 0; (at = o.out.find("caught release failed\n", at)) != std::string::npos;
       ++at) {
    ++caught;
  }
  EXPECT_EQ(caught, 2u) << o.out;
  EXPECT_EQ(o.lines_with("qubo_release").size(), 2u);
  EXPECT_EQ(o.lines_with("qubo_solve n=11").size(), 1u);
}

// Run under ThreadSanitizer too: scans, property reads, choices and loads from several
// threads meet only under the solver's mutex.
TEST(SolverCalls, ConcurrentCallersShareTheRecord) {
  Installation in;
  in.engine("qubo64_32_32.so").engine("qubo128_32_32.so");
  const Outcome o = in.run({"threads:6"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.lines_with("qubo_solve").size(), 60u);
  EXPECT_EQ(o.lines_with("dlopen").size(), 2u) << o.log;
}

// LD_DEBUG=libs makes the loader trace its library searches to standard error. The extra arguments
// include an empty value and a value containing "=", and both are accepted.
TEST(ExampleProgram, SolvesThroughTheEngineBesideLibvexa) {
  Installation in;
  in.engine("qubo64_32_32.so").program(VEXA_SOLVE, "vexa_solve");
  const std::string model = in.dir().write("model.txt", "3 1 0 5\n0 2 5\n");
  const Outcome o =
      in.exec("vexa_solve", {model, "time_limit=1", "empty=", "a=b=c"}, {"LD_DEBUG=libs"});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, "100\nenergy=-1\nsolver=qubo64_32_32.so\nfake log line\n");
  EXPECT_NE(o.err.find("VEXA QUBO Solver ("), std::string::npos);
  // Found by its bare name, libvexa's directory searched first: through libvexa's run path,
  // or under a sanitizer (whose dlopen wrapper hides that run path) through the library path.
  const size_t search = o.err.find("find library=qubo64_32_32.so [0]; searching");
  ASSERT_NE(search, std::string::npos) << o.err;
  // The first search path printed after this search starts must be the installation directory.
  EXPECT_EQ(o.err.find(" search path=" + in.dir().path() + "\t\t(", search),
            o.err.find(" search path=", search))
      << o.err;
}

// A standard exception thrown from the engine's solve ends the program with exit code 1, its
// what() text on the last error line and no output. A header with too many variables is refused
// while the file is read, and the message names the file.
TEST(ExampleProgram, ReportsStandardExceptionsAndRefusedModels) {
  Installation in;
  in.engine("qubo64_32_32.so").program(VEXA_SOLVE, "vexa_solve");
  const std::string model = in.dir().write("model.txt", "3 1 0 5\n0 2 5\n");
  const Outcome thrown = in.exec("vexa_solve", {model}, {"VEXA_FAKE_SOLVE_THROWS=1"});
  EXPECT_EQ(thrown.exit_code, 1);
  EXPECT_EQ(thrown.last_err_line(), error_text(std::bad_alloc().what()));
  EXPECT_EQ(thrown.out, "");
  const std::string refused = in.dir().write("refused.txt", "2000000000 0 0 1\n");
  const Outcome o = in.exec("vexa_solve", {refused}, {});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err,
            error_text("Wrong file (" + refused + "): 2000000000 variables cannot be held."));
}

// A header of 100000 variables asks for ten gigabytes of matrix; none of it is touched
// before the engine choice refuses the model.
TEST(ExampleProgram, HugeHeaderReachesTheEngineChoiceWithLittleMemory) {
  Installation in;
  in.engine("qubo64_32_32.so").program(VEXA_SOLVE, "vexa_solve");
  const std::string model = in.dir().write("model.txt", "100000 0 0 1\n");
  const Outcome o = in.exec("vexa_solve", {model}, {});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.last_err_line(),
            error_text("No VEXA kernel can hold this QUBO (needs size >= 100000 and matrix bits "
                       ">= 8). Installed kernels: max size 64, max bits 32. Build a bigger one "
                       "with `make multi`."));
  // A peak below 256 MB shows the matrix was never allocated.
  EXPECT_LT(o.peak_kb, 256 * 1024);
}

// No arguments, an argument without "=" or one with an empty key each print the usage and exit
// with code 2 without solving.
TEST(ExampleProgram, BadArgumentsPrintTheUsage) {
  Installation in;
  in.engine("qubo64_32_32.so").program(VEXA_SOLVE, "vexa_solve");
  const std::vector<std::string> cases[] = {{}, {"model.txt", "time_limit"}, {"model.txt", "=1"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    const Outcome o = in.exec("vexa_solve", args, {});
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(o.err, "usage: vexa_solve MODEL [key=value ...]\n");
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
