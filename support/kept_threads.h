// Host threads kept across uses: a task runs on an idle kept thread when there is one and on a
// new thread otherwise, so no task ever waits behind another. Starting a thread costs its
// stack's mapping and first-touch page faults, and its end the unmapping (a shootdown of the
// mapping on every core); a woken kept thread costs one wake-up.
#pragma once

#include <cstddef>
#include <functional>

namespace vexa_support {

class KeptThreads {
 public:
  // Threads of stack_bytes of stack (0: the system's default), named name (at most 15
  // characters), which end after idle_seconds without a task. An idle thread first polls for
  // spin_us microseconds, yielding its core meanwhile, before it sleeps: a task started that
  // soon needs no wake-up, which on a virtual machine costs more than a short task. In the
  // child of a fork the pool holds no thread: the child's tasks run on threads of its own,
  // never on the parent's (idle or busy at the fork), which the child does not have.
  KeptThreads(size_t stack_bytes, const char* name, int idle_seconds, int spin_us = 0);
  // Idle threads still use the pool while the process exits: make it with new, never delete.
  ~KeptThreads() = delete;
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;

  // Runs task on a thread of its own and returns at once. The thread keeps its thread_local
  // storage from earlier tasks. When task has returned and the thread is idle again, it calls
  // then (if given): a starter that waits for then can start its next task on the same
  // thread. False (task not run) when no new thread can be started.
  bool run(std::function<void()> task, std::function<void()> then = nullptr);

  struct Worker;

 private:
  bool assign_to_idle(std::function<void()>& task, std::function<void()>& then);
  bool start_thread(std::function<void()>& task, std::function<void()>& then);
  void become_idle(Worker* w);
  bool leave_idle(Worker* w);
  bool next_task(Worker* w);
  static void* thread_main(void* arg);
  static void forget_threads_in_child();

  struct Idle;
  Idle* idle_;
  size_t stack_bytes_;
  const char* name_;
  int idle_seconds_;
  int spin_us_;
  KeptThreads* next_pool_;  // the process's pools, for the fork handler
};

}  // namespace vexa_support
