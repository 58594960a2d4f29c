// The model text file: the writer, the reader (plain and gzip), the attribute printer, and
// malformed input that must never reach memory outside the matrix.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "error_line.h"
#include "frontend/vexa_records.h"
#include "gz_file.h"
#include "temp_dir.h"

namespace {

std::string model_text(const vexa::Model& m, const std::string& option = "") {
  std::ostringstream out;
  // The option comes first in this print overload.
  m.print(option, out);
  return out.str();
}

// The writer prints a header of n, the count of nonzero elements with i <= j, and the min and max
// over all i <= j elements, zeros included. Then comes one "i j w" line per nonzero element, row
// by row. With n=0 there is no element, so min and max keep INT64_MAX and INT64_MIN. An entry set
// as (2, 0) is written as 0 2.
TEST(ModelFile, WriterTable) {
  constexpr struct {
    int n;
    struct {
      int i, j;
      int64_t w;
    } weights[2];
    int count;
    const char* text;
  } cases[] = {
      {2, {{0, 0, 300}, {0, 1, 10}}, 2, "2 2 0 300\n0 0 300\n0 1 10\n"},
      {1, {{0, 0, 1000}}, 1, "1 1 1000 1000\n0 0 1000\n"},
      {2, {}, 0, "2 0 0 0\n"},
      {0, {}, 0, "0 0 9223372036854775807 -9223372036854775808\n"},
      {3, {{2, 0, -5}, {1, 1, 7}}, 2, "3 2 -5 7\n0 2 -5\n1 1 7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vexa::Model m(c.n, 16);
    for (int k = 0; k < c.count; ++k) m.set(c.weights[k].i, c.weights[k].j, c.weights[k].w);
    EXPECT_EQ(model_text(m), c.text);
    // The separator options change only the attribute list, never the matrix text.
    EXPECT_EQ(model_text(m, " "), c.text);
    EXPECT_EQ(model_text(m, ";"), c.text);
  }
}

// The reader picks the width from the header's min and max. 0..300 gives 16, and the reversed
// INT64_MAX..INT64_MIN gives 8. attrs then holds exactly size and bits, and printing reproduces
// the file.
TEST(ModelFile, ReadsBackWhatItWrote) {
  TempDir dir;
  constexpr struct {
    const char* text;
    int n, bits;
  } cases[] = {
      {"2 2 0 300\n0 0 300\n0 1 10\n", 2, 16},
      {"1 1 1000 1000\n0 0 1000\n", 1, 16},
      {"2 0 0 0\n", 2, 8},
      {"0 0 9223372036854775807 -9223372036854775808\n", 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vexa::Model m(dir.write("m.txt", c.text));
    EXPECT_EQ(m.impl->n, c.n);
    EXPECT_EQ(m.impl->bits, c.bits);
    EXPECT_EQ(m.impl->attrs.size(), 2u);
    EXPECT_EQ(m.get("size"), std::to_string(c.n));
    EXPECT_EQ(m.get("bits"), std::to_string(c.bits));
    EXPECT_EQ(model_text(m), c.text);
  }
  vexa::Model first(dir.write("m.txt", cases[0].text));
  EXPECT_EQ(first.get(1, 0), 10);
  // Each entry read counts as one change.
  EXPECT_EQ(first.impl->set_count, 2);
}

TEST(ModelFile, ReaderIgnoresLayoutAndStopsQuietly) {
  TempDir dir;
  // Short entry list: two of five entries, no message.
  vexa::Model shorter(dir.write("a.txt", "3 5 -5 5\n0 1 -5\n1 2 5\n"));
  EXPECT_EQ(shorter.impl->bits, 8);
  EXPECT_EQ(shorter.impl->set_count, 2);
  EXPECT_EQ(shorter.get(2, 1), 5);
  EXPECT_EQ(shorter.get(1, 0), -5);
  // Any white space separates; lower triangle; entries after the m-th are ignored.
  vexa::Model loose(dir.write("b.txt", "3\t2 0\n9   2 0 4 1\n\n0 3 0 0 1\n"));
  EXPECT_EQ(loose.get(0, 2), 4);
  EXPECT_EQ(loose.get(1, 0), 3);
  EXPECT_EQ(loose.impl->set_count, 2);
  // A weight outside the header's range wraps in the chosen width.
  vexa::Model wrapped(dir.write("c.txt", "2 1 0 10\n0 1 300\n"));
  EXPECT_EQ(wrapped.impl->bits, 8);
  EXPECT_EQ(wrapped.get(0, 1), 44);
  // An entry cut short or followed by a word is dropped; what came before stays.
  vexa::Model cut(dir.write("d.txt", "2 3 0 9\n0 0 1\n1 1 2\n0 1"));
  EXPECT_EQ(cut.impl->set_count, 2);
  EXPECT_EQ(cut.get(0, 1), 0);
  // "x" ends the entry list, and the later 1 1 3 is never read.
  vexa::Model word(dir.write("e.txt", "2 3 0 9\n0 0 1\nx 1 2\n1 1 3\n"));
  EXPECT_EQ(word.impl->set_count, 1);
  EXPECT_EQ(word.get(1, 1), 0);
  // m <= 0 reads no entry.
  vexa::Model none(dir.write("f.txt", "2 -1 0 9\n0 0 1\n"));
  EXPECT_EQ(none.impl->set_count, 0);
}

TEST(ModelFile, ReaderErrors) {
  TempDir dir;
  const std::string missing = dir.file("missing.txt");
  // Whether or not the name ends in .gz, a file that cannot be opened gives "Cannot open" and the
  // path.
  EXPECT_EXIT(vexa::Model{missing}, testing::ExitedWithCode(1),
              error_line("Cannot open " + missing));
  const std::string missing_gz = dir.file("missing.txt.gz");
  EXPECT_EXIT(vexa::Model{missing_gz}, testing::ExitedWithCode(1),
              error_line("Cannot open " + missing_gz));
  // A header of four numbers must be present. Empty or blank text, a leading word, three numbers
  // or a non-numeric field all give Wrong file.
  for (const char* text : {"", "  \n", "model 1 2 3", "2 1 0", "2 1 0 x9"}) {
    SCOPED_TRACE(text);
    const std::string path = dir.write("bad.txt", text);
    EXPECT_EXIT(vexa::Model{path}, testing::ExitedWithCode(1),
                error_line("Wrong file (" + path + ")"));
  }
}

// Each path must reach gunzip exactly as written: blanks, quotes, semicolon, dollar sign,
// backticks and a leading dash, which could read as an option. The last name would run touch if
// passed to a shell, and the checks that follow find no such file in either place.
TEST(ModelFile, GzipPathIsReadExactlyWhateverItHolds) {
  TempDir dir;
  const char* names[] = {"plain name.txt.gz", "q'uo\"te.gz",  "semi;colon.gz",
                         "$HOME.gz",          "back`tick`.gz", "-dash.gz",
                         "x; touch pwned.gz"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = write_gz(dir, name, "2 1 0 300\n0 1 300\n");
    vexa::Model m(path);
    EXPECT_EQ(m.impl->bits, 16);
    EXPECT_EQ(m.get(1, 0), 300);
    EXPECT_EQ(m.get("size"), "2");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned.gz")));
  EXPECT_FALSE(std::filesystem::exists("pwned.gz"));
}

TEST(ModelFile, GzipProblemsEndTheProcess) {
  TempDir dir;
  const std::string path = write_gz(dir, "m.gz", "1 1 0 1\n0 0 1\n");
  // With PATH on a missing directory no gunzip can be found, which is reported as Cannot open.
  // This runs in the death-test child, so the parent's PATH stays as it was.
  EXPECT_EXIT(
      {
        setenv("PATH", dir.file("no-such-dir").c_str(), 1);
        vexa::Model m(path);
      },
      testing::ExitedWithCode(1), error_line("Cannot open " + path));
  // Not compressed, but the suffix is case-sensitive: read as plain text.
  vexa::Model upper(dir.write("m.GZ", "1 1 0 1\n0 0 1\n"));
  EXPECT_EQ(upper.get(0, 0), 1);
}

// A model text of 1000 entries.
std::string thousand_entries() {
  // The indices k%100 and k*7%100 stay below n=100, and the weights k%101-50 stay inside the
  // header's -50..50.
  std::string text = "100 1000 -50 50\n";
  for (int k = 0; k < 1000; ++k) {
    text += std::to_string(k % 100) + " " + std::to_string(k * 7 % 100) + " " +
            std::to_string(k % 101 - 50) + "\n";
  }
  return text;
}

TEST(ModelFile, GzipFailureEndsAShortRead) {
  TempDir dir;
  const std::string whole = write_gz(dir, "whole.gz", thousand_entries());
  // The (i, j) pairs repeat every 100 entries, yet set_count is 1000 because each entry counts
  // once.
  EXPECT_EQ(vexa::Model(whole).impl->set_count, 1000);
  const auto size = std::filesystem::file_size(whole);
  const struct {
    const char* name;
    std::uintmax_t keep;  // bytes of whole.gz kept
  } cuts[] = {{"half.gz", size / 2}, {"before-the-header.gz", 10}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string path = dir.file(cut.name);
    std::filesystem::copy_file(whole, path);
    std::filesystem::resize_file(path, cut.keep);
    // gunzip's own complaint comes first.
    EXPECT_EXIT(vexa::Model{path}, testing::ExitedWithCode(1),
                last_error_line("Wrong file (" + path + "): gunzip failed."));
  }
  // Plain text named .gz is still handed to gunzip, which rejects it.
  const std::string not_gzip = dir.write("not-gzip.gz", "2 0 0 0\n");
  EXPECT_EXIT(vexa::Model{not_gzip}, testing::ExitedWithCode(1),
              last_error_line("Wrong file (" + not_gzip + "): gunzip failed."));
}

// Three entries whose last weight, cut or altered, still reads as a number.
const char* const three_entries = "3 3 -999 999\n0 0 5\n1 1 7\n2 2 -999\n";

// gunzip's complaint comes before the reader's message.
void expect_gunzip_failure(const std::string& path) {
  // The text must end in exactly this line, whatever gunzip printed before it.
  EXPECT_EXIT(vexa::Model{path}, testing::ExitedWithCode(1),
              last_error_line("Wrong file (" + path + "): gunzip failed."));
}

TEST(ModelFile, GzipCutAnywhereIsNoModel) {
  TempDir dir;
  const std::string whole = write_gz(dir, "whole.gz", three_entries);
  EXPECT_EQ(vexa::Model(whole).get(2, 2), -999);
  // Every cut: in the gzip header, in the compressed data (gunzip gives the text so far,
  // which may end in a weight cut short, "-9") and in the trailer (the whole text).
  const auto size = std::filesystem::file_size(whole);
  const std::string cut = dir.file("cut.gz");
  // Every length from 0 to one byte short of the file is tried.
  for (std::uintmax_t keep = 0; keep < size; ++keep) {
    SCOPED_TRACE(testing::Message() << keep << " of " << size << " bytes");
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, keep);
    expect_gunzip_failure(cut);
  }
}

TEST(ModelFile, GzipCrcFailureIsNoModel) {
  TempDir dir;
  const std::string stored = stored_gz(three_entries);
  EXPECT_EQ(vexa::Model(dir.write("stored.gz", stored)).get(2, 2), -999);
  // The last character of the text is '\n', so offset plus length minus 2 is the final '9'.
  // Flipping bit 0 makes it '8', so -999 becomes -998.
  const std::size_t last_digit = stored_text_offset + std::string(three_entries).size() - 2;
  const struct {
    const char* what;
    std::size_t at;
    char flip;
  } flips[] = {
      {"the last weight becomes -998", last_digit, 0x01},
      {"a blank splits the last weight", last_digit - 1, '9' ^ ' '},
      {"the trailer's CRC", stored.size() - 8, 0x01},
  };
  for (const auto& f : flips) {
    SCOPED_TRACE(f.what);
    std::string damaged = stored;
    damaged[f.at] ^= f.flip;
    expect_gunzip_failure(dir.write("flipped.gz", damaged));
  }
}

// A gunzip in its own directory that ignores its input, writes a whole model text and ends
// with status; returns that directory.
std::string stand_in_gunzip(const TempDir& dir, int status) {
  std::filesystem::create_directories(dir.file("bin"));
  // The script prints the whole model "2 1 0 9 / 0 1 7" and exits with the given status, whatever
  // the input.
  const std::string text = "#!/bin/sh\nprintf '2 1 0 9\\n0 1 7\\n'\nexit " + std::to_string(status);
  const std::string script = dir.write("bin/gunzip", text + "\n");
  // owner_all makes the script executable so PATH lookup can run it.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return dir.file("bin");
}

TEST(ModelFile, GunzipStatusDecidesAfterAWholeText) {
  TempDir dir;
  const std::string path = dir.write("m.gz", "not read");
  // PATH is saved and restored around the read in this process. The failing case changes PATH only
  // inside the death-test child.
  const std::string saved_path = std::getenv("PATH");
  setenv("PATH", stand_in_gunzip(dir, 0).c_str(), 1);
  // The file's own content is never parsed. The model comes from the script's output, and status 0
  // accepts it.
  const vexa::Model read(path);
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(read.get(1, 0), 7);
  // Status 1 rejects a text that parsed whole.
  EXPECT_EXIT(
      {
        setenv("PATH", stand_in_gunzip(dir, 1).c_str(), 1);
        vexa::Model m(path);
      },
      testing::ExitedWithCode(1), error_line("Wrong file (" + path + "): gunzip failed."));
}

// How the calling process treats SIGPIPE while it reads, which gunzip must not inherit: the
// reader that stops early closes the pipe while gunzip is still writing.
enum class PipeSignal { standard, ignored, blocked };

void set_pipe_signal(PipeSignal how) {
  // SIG_IGN sets the disposition and pthread_sigmask sets this thread's mask. Both survive fork
  // and exec, so these are the two ways gunzip could carry a SIGPIPE that no longer ends it.
  signal(SIGPIPE, how == PipeSignal::ignored ? SIG_IGN : SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(how == PipeSignal::blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipe_signal, nullptr);
}

TEST(ModelFile, GzipThatSucceedsKeepsTheQuietStop) {
  TempDir dir;
  // Megabytes that gunzip is still writing when the reader stops.
  std::string tail;
  // 500000 lines of six bytes are three million bytes, far more than a pipe buffers. gunzip is
  // therefore still writing when the reader closes its end.
  for (int k = 0; k < 500000; ++k) tail += "1 1 1\n";
  constexpr struct {
    const char* text;
    bool with_tail;
    int64_t entries;
  } cases[] = {
      {"3 5 -5 5\n0 1 -5\n1 2 5\n", false, 2},  // fewer entries than the header says
      {"2 3 0 9\n0 0 1\nx\n", true, 1},         // a word stops the entries
      {"2 1 0 9\n0 0 1\n", true, 1},             // anything after the m-th entry is ignored
  };
  const PipeSignal settings[] = {PipeSignal::standard, PipeSignal::ignored, PipeSignal::blocked};
  for (const PipeSignal how : settings) {
    SCOPED_TRACE(static_cast<int>(how));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      const std::string path = write_gz(dir, "m.gz", c.text + (c.with_tail ? tail : ""));
      // The setting is restored right after each read, so the next case and later tests start from
      // the default.
      set_pipe_signal(how);
      const vexa::Model m(path);
      set_pipe_signal(PipeSignal::standard);
      // In every signal setting, stopping early stays a quiet success. gunzip's failure on the
      // closed pipe is not reported.
      EXPECT_EQ(m.impl->set_count, c.entries);
    }
    // A word in the header is still an error in every setting.
    const std::string word = write_gz(dir, "word.gz", "model\n" + tail);
    EXPECT_EXIT(
        {
          set_pipe_signal(how);
          vexa::Model m(word);
        },
        testing::ExitedWithCode(1), error_line("Wrong file (" + word + ")"));
  }
}

// Sizes below 0 or above the int range cannot be held. With max 4294967296 the width is 64 bits,
// so 2e9 variables cannot be counted in bytes. With max 1 the width is 8 bits, so the 4e18-byte
// block is refused by allocation and gets the same message. Numbers beyond int64 are out of range.
// Entries are numbered from 1, their indices are checked against n, and indices beyond int or
// weights beyond int64 are out of range.
TEST(ModelFile, RejectsWhatItCannotPlace) {
  TempDir dir;
  constexpr struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"-1 0 0 0\n", ": -1 variables cannot be held."},
      {"2147483648 0 0 0\n", ": 2147483648 variables cannot be held."},
      {"9223372036854775807 0 0 0\n", ": 9223372036854775807 variables cannot be held."},
      {"2000000000 0 0 4294967296\n", ": 2000000000 variables cannot be held."},
      {"2000000000 0 0 1\n", ": 2000000000 variables cannot be held."},  // refused
      {"9223372036854775808 0 0 0\n", ": header number out of range."},
      {"2 1 -99999999999999999999 0\n", ": header number out of range."},
      {"3 2 0 9\n0 1 1\n3 0 1\n", ": entry 2 (3, 0) lies outside the 3 variables."},
      {"3 1 0 9\n0 -1 1\n", ": entry 1 (0, -1) lies outside the 3 variables."},
      {"3 1 0 9\n2147483648 0 1\n", ": entry 1 holds a number out of range."},
      {"3 1 0 9\n0 -2147483649 1\n", ": entry 1 holds a number out of range."},
      {"3 1 0 9\n0 0 9223372036854775808\n", ": entry 1 holds a number out of range."},
      {"3 1 0 9\n0 0 -9223372036854775809\n", ": entry 1 holds a number out of range."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.write("bad.txt", c.text);
    EXPECT_EXIT(vexa::Model{path}, testing::ExitedWithCode(1),
                error_line("Wrong file (" + path + ")" + c.why));
  }
  // The extreme values themselves are accepted.
  vexa::Model edge(dir.write("edge.txt",
                             "2 2 -9223372036854775808 0\n"
                             "0 1 -9223372036854775808\n1 1 +9223372036854775807\n"));
  EXPECT_EQ(edge.impl->bits, 64);
  EXPECT_EQ(edge.get(1, 0), INT64_MIN);
  EXPECT_EQ(edge.get(1, 1), INT64_MAX);
}

// Reads path in a child process and reports how it ended: exit 0 when the model read is
// consistent (symmetric, at most m changes), else the child's exit status and its stderr.
struct ChildOutcome {
  // status is the raw waitpid status, to be decoded with WIFEXITED and WEXITSTATUS.
  int status;
  std::string error;
};

ChildOutcome read_in_child(const std::string& path, int64_t m) {
  int err[2];
  if (pipe(err) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's standard error goes into the pipe, so the parent sees exactly what the reader
    // wrote there.
    dup2(err[1], 2);
    close(err[0]);
    try {
      vexa::Model model(path);
      const int n = model.impl->n;
      // With m <= 0 the file allows no change at all.
      bool ok = model.impl->set_count <= (m > 0 ? m : 0);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) ok = ok && model.get(i, j) == model.get(j, i);
      }
      // _exit leaves the forked copy without running the parent's exit handlers. Codes 5 for an
      // inconsistent model and 6 for an exception differ from the reader's 1, so both fail the
      // test.
      _exit(ok ? 0 : 5);
    } catch (...) {
      _exit(6);
    }
  }
  // The parent must close its write end, or read never sees end of file.
  close(err[1]);
  std::string error;
  char buffer[512];
  // The pipe is drained before waitpid. A child that wrote more than the pipe holds would
  // otherwise block forever.
  for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) error.append(buffer, got);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {status, error};
}

// Random files built from a valid start: truncated, words in place of numbers, huge or
// negative sizes, indices outside the matrix and numbers beyond their field. Every file
// either reads as a consistent model or ends with one "Error: " line; no crash, no
// sanitizer report.
TEST(ModelFile, MalformedFilesNeverLeaveTheMatrix) {
  // VEXA_TEST_SEED repeats a run.
  const char* fixed = std::getenv("VEXA_TEST_SEED");
  const unsigned seed = fixed ? static_cast<unsigned>(std::stoul(fixed)) : std::random_device{}();
  // The seed goes to standard output so a run can be repeated through VEXA_TEST_SEED.
  std::printf("seed %u\n", seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  const std::vector<std::string> odd = {
      "-1", "x", "2147483648", "-2147483649", "9223372036854775808", "-9223372036854775809",
      "99999999999999999999999", "0x10", "+", "-", "1e3", "3.5", "", "\n"};
  const std::vector<std::string> bad_n = {"-7", "2147483648", "9223372036854775807"};
  TempDir dir;
  for (int round = 0; round < 150; ++round) {
    const int n = static_cast<int>(rng() % 6);
    const int64_t m = static_cast<int64_t>(rng() % 8);
    std::vector<std::string> tokens = {std::to_string(n), std::to_string(m), "-300",
                                       rng() % 2 ? "1" : "5000000000"};
    for (int k = 0; k < m; ++k) {
      // Indices range from -1 to n, so both sides of the matrix are overstepped.
      tokens.push_back(std::to_string(static_cast<int>(rng() % (n + 2)) - 1));
      tokens.push_back(std::to_string(static_cast<int>(rng() % (n + 2)) - 1));
      tokens.push_back(std::to_string(static_cast<int64_t>(rng() % 2001) - 1000));
    }
    // Zero to two tokens are replaced by odd ones. After that, one round in eight takes a bad size
    // and one in four is truncated, possibly to an empty file.
    for (int changes = static_cast<int>(rng() % 3); changes > 0; --changes) {
      tokens[rng() % tokens.size()] = odd[rng() % odd.size()];
    }
    if (rng() % 8 == 0) tokens[0] = bad_n[rng() % bad_n.size()];
    if (rng() % 4 == 0) tokens.resize(rng() % tokens.size());
    std::string text;
    for (const std::string& t : tokens) text += t + ' ';
    SCOPED_TRACE(text);
    const std::string path = dir.write("fuzz.txt", text);
    const ChildOutcome outcome = read_in_child(path, m);
    // A normal exit is required; a signal would mean a crash or an abort.
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.error;
    const int code = WEXITSTATUS(outcome.status);
    if (code == 0) continue;
    // Any failure must be exit_with_message's code 1.
    ASSERT_EQ(code, 1) << outcome.error;
    // There must be exactly one newline, and it must be the last character.
    const bool one_line = outcome.error.find('\n') == outcome.error.size() - 1;
    EXPECT_TRUE(one_line && (outcome.error.rfind("Error: Wrong file (" + path + ")", 0) == 0))
        << outcome.error;
  }
}

TEST(ModelFile, AttributeListAndSeparators) {
  vexa::Model m(2, 8);
  const std::string a = model_text(m, "attrs");
  // The attribute order is not fixed, so both orders are accepted. The order found is then used
  // for the separator cases.
  EXPECT_TRUE(a == "size=2 bits=8\n" || a == "bits=8 size=2\n") << a;
  const std::string first = a.substr(0, a.find(' '));
  // The second pair runs from after the blank to just before the final newline.
  const std::string second = a.substr(a.find(' ') + 1, a.size() - a.find(' ') - 2);
  constexpr struct {
    const char* option;
    const char* separator;
  } cases[] = {{"attrs", " "}, {"attrs ", " "}, {"attrs;", ";"}, {"attrs\n", "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(model_text(m, c.option), first + c.separator + second + "\n");
  }
  const vexa::Model copy(m);
  // A copy has no attributes, so it prints nothing, not even a newline.
  EXPECT_EQ(model_text(copy, "attrs"), "");
  EXPECT_EQ(model_text(copy, "attrs;"), "");
}

TEST(ModelFile, WrongPrintOption) {
  vexa::Model m(1, 8);
  // The option must match exactly, and only one separator character is allowed.
  for (const char* option : {"Attrs", "sol;", "attrs;;", "x"}) {
    SCOPED_TRACE(option);
    std::ostringstream out;
    EXPECT_EXIT(m.print(option, out), testing::ExitedWithCode(1),
                error_line(std::string("Wrong model print option \"") + option + "\"."));
  }
}

TEST(ModelFile, PrintArgumentOrders) {
  vexa::Model m(1, 8);
  m.set(0, 0, 3);
  std::ostringstream a, b, c;
  // All three print overloads give the same matrix text.
  m.print(a);
  m.print(b, "");
  m.print("", c);
  EXPECT_EQ(a.str(), "1 1 3 3\n0 0 3\n");
  EXPECT_EQ(b.str(), a.str());
  EXPECT_EQ(c.str(), a.str());
}

}  // namespace
