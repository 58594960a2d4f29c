// Work done in a forked child, for tests of what a child of a process inherits: the child does
// the work and leaves with its status, and a child that hangs is killed, so that it fails the
// test instead of blocking it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vexa_test {

// Whether a forked child of a multithreaded process may start threads. ThreadSanitizer ends such
// a child: the child's new threads take the stacks, and so the thread ids, of the parent's
// threads, which it still counts as running.
#if defined(__SANITIZE_THREAD__)
constexpr bool kChildMayStartThreads = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kChildMayStartThreads = false;
#else
constexpr bool kChildMayStartThreads = true;
#endif
#else
constexpr bool kChildMayStartThreads = true;
#endif

// Why a test that forks such a child skips itself.
constexpr const char* kNoThreadsInChild =
    "ThreadSanitizer ends a forked child of a multithreaded process that starts threads";

// Runs work (returning an exit status) in a forked child, which leaves by _exit: no test
// framework and no exit handlers run there. The child's exit status, or -1 when it ended by a
// signal or did not end within bound (it is then killed).
template <class Work>
int status_of_child(Work work, std::chrono::seconds bound) {
  const pid_t pid = fork();
  if (pid == 0) _exit(work());
  if (pid < 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vexa_test
