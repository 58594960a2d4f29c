#include "text_input.h"

#include <fcntl.h>
#include <signal.h>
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
//
// gunzip gets SIGPIPE at its default action and unblocked, whatever the caller's settings:
// a reader that closes the pipe early then ends it by that signal, never by a write error
// that would look like a failure of its own.
int start_gunzip(int compressed, pid_t& child) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, compressed, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal, none;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char arg0[] = "gunzip";
  char arg1[] = "-c";
  char* argv[] = {arg0, arg1, nullptr};
  int rc = posix_spawnp(&child, "gunzip", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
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
  at_end_ = end_ == 0;
  return !at_end_;
}

bool TextInput::close() {
  const bool closed_early = !at_end_;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = end_ = 0;
  at_end_ = true;
  if (child_ <= 0) return false;
  int status = 0;
  int rc;
  while ((rc = waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
  }
  child_ = -1;
  if (rc < 0) return false;  // reaped elsewhere (SIGCHLD ignored): nothing to tell
  if (WIFEXITED(status)) return WEXITSTATUS(status) != 0;
  return !(closed_early && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
}

}  // namespace vexa
