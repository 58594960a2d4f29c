// A byte source for the model file reader: a plain file, or the output of gunzip reading a
// compressed file. The reader pulls bytes one at a time from a buffer refilled by read(2).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vexa {

class TextInput {
 public:
  // Opens path; a path ending in ".gz" is decompressed by gunzip (found on PATH, started
  // without a shell, the file as its standard input). Ends the process with
  // "Cannot open <path>" when the file cannot be opened or gunzip cannot be started.
  explicit TextInput(const std::string& path);
  // Closes the input and, for a compressed file, waits for gunzip.
  ~TextInput();

  // The next byte without consuming it, or -1 at the end of the input.
  int peek() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void skip() { ++pos_; }

  // Closes the input and, for a compressed file, waits for gunzip. True when gunzip failed:
  // it exited with a non-zero status, or a signal ended it that closing the input before its
  // end did not cause (SIGPIPE then). False for a plain file and on every later call.
  bool close();

  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

 private:
  bool refill();

  int fd_ = -1;
  pid_t child_ = -1;
  bool at_end_ = false;  // the input was read to its end
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  char buffer_[1 << 16];
};

}  // namespace vexa
