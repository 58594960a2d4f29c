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

  // Closes the input and waits for gunzip (its exit status is not examined). Idempotent.
  void close();

  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

 private:
  bool refill();

  int fd_ = -1;
  pid_t child_ = -1;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  char buffer_[1 << 16];
};

}  // namespace vexa
