#include "text_input.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "vexa.h"

extern char** environ;

namespace vexa {

namespace {

[[noreturn]] void cannot_open(const std::string& path) { exit_with_message("Cannot open " + path); }

// Starts gunzip with compressed as its standard input and its output on the write end of a
// fresh pipe; returns the read end. The path never reaches a shell: the parent opened the
// file, the child only inherits the descriptor. Returns -1 when gunzip cannot be started.
int start_gunzip(int compressed, pid_t& child) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, compressed, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  char arg0[] = "gunzip";
  char arg1[] = "-c";
  char* argv[] = {arg0, arg1, nullptr};
  int rc = posix_spawnp(&child, "gunzip", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return -1;
  }
  return pipe_fds[0];
}

}  // namespace

TextInput::TextInput(const std::string& path) {
  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) cannot_open(path);
  if (!endsWith(path, ".gz")) {
    fd_ = file;
    return;
  }
  fd_ = start_gunzip(file, child_);
  ::close(file);
  if (fd_ < 0) cannot_open(path);
}

TextInput::~TextInput() { close(); }

bool TextInput::refill() {
  if (fd_ < 0) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buffer_, sizeof buffer_);
  } while (got < 0 && errno == EINTR);
  pos_ = 0;
  end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  return end_ > 0;
}

void TextInput::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;
  if (child_ > 0) {
    int status;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
}

}  // namespace vexa
