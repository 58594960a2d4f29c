// Shared by the fake engines and the solver test's child program: one line appended to the
// file named by VEXA_FAKE_LOG (O_APPEND, one write per line, so lines of several writers in
// one process stay whole and in call order).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline void fake_log(const std::string& line) {
  const char* path = std::getenv("VEXA_FAKE_LOG");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
  }
  close(fd);
}
