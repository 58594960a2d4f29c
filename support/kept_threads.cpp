// Kept threads: each waits for its next task on a wake-up of its own, so that starting many
// tasks wakes each thread once and no woken thread contends for a lock the starter holds.
#include "kept_threads.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "poll.h"

namespace vexa_support {

struct KeptThreads::Worker {
  KeptThreads* pool;
  std::mutex mutex;
  std::condition_variable assigned;
  std::function<void()> task;  // set by the starting thread, cleared by the worker
  std::function<void()> then;  // likewise
  std::atomic<bool> has_task{false};  // task is set: what an idle worker polls before it sleeps
};

struct KeptThreads::Idle {
  std::mutex mutex;
  std::vector<Worker*> workers;  // the most recently idle last: its stack is still warm
};

namespace {

// Every pool of the process, newest first; pools are never destroyed.
std::atomic<KeptThreads*> all_pools{nullptr};

}  // namespace

KeptThreads::KeptThreads(size_t stack_bytes, const char* name, int idle_seconds, int spin_us)
    : idle_(new Idle),
      stack_bytes_(stack_bytes),
      name_(name),
      idle_seconds_(idle_seconds),
      spin_us_(spin_us),
      next_pool_(all_pools.load()) {
  static std::once_flag fork_handler;
  std::call_once(fork_handler, [] { pthread_atfork(nullptr, nullptr, forget_threads_in_child); });
  while (!all_pools.compare_exchange_weak(next_pool_, this)) {
  }
}

// Runs in the child of a fork, which has only the forking thread. The parent's idle list names
// threads that do not exist there, and its lock may have been held by one of them: each pool
// gets a new empty list. The parent's records are left as they are; none is freed.
void KeptThreads::forget_threads_in_child() {
  for (KeptThreads* pool = all_pools.load(); pool != nullptr; pool = pool->next_pool_)
    new (pool->idle_) Idle;
}

bool KeptThreads::assign_to_idle(std::function<void()>& task, std::function<void()>& then) {
  Worker* w = nullptr;
  {
    std::lock_guard<std::mutex> lock(idle_->mutex);
    if (idle_->workers.empty()) return false;
    w = idle_->workers.back();
    idle_->workers.pop_back();
  }
  std::lock_guard<std::mutex> lock(w->mutex);
  w->task = std::move(task);
  w->then = std::move(then);
  w->has_task.store(true, std::memory_order_release);
  w->assigned.notify_one();
  return true;
}

void KeptThreads::become_idle(Worker* w) {
  std::lock_guard<std::mutex> lock(idle_->mutex);
  idle_->workers.push_back(w);
}

// Leaves the idle list if still on it; false when a task is already on its way.
bool KeptThreads::leave_idle(Worker* w) {
  std::lock_guard<std::mutex> lock(idle_->mutex);
  for (auto it = idle_->workers.begin(); it != idle_->workers.end(); ++it) {
    if (*it == w) {
      idle_->workers.erase(it);
      return true;
    }
  }
  return false;
}

// Waits for the next task of w, which is idle; false when none came within the idle life (the
// thread then ends).
bool KeptThreads::next_task(Worker* w) {
  poll_for(std::chrono::microseconds(spin_us_),
           [w] { return w->has_task.load(std::memory_order_acquire); });
  std::unique_lock<std::mutex> lock(w->mutex);
  auto has_task = [w] { return static_cast<bool>(w->task); };
  if (w->assigned.wait_for(lock, std::chrono::seconds(idle_seconds_), has_task)) return true;
  lock.unlock();
  if (leave_idle(w)) return false;
  lock.lock();
  w->assigned.wait(lock, has_task);  // popped just now: the task is being handed over
  return true;
}

void* KeptThreads::thread_main(void* arg) {
  Worker* w = static_cast<Worker*>(arg);
  pthread_setname_np(pthread_self(), w->pool->name_);
  do {
    std::function<void()> task, then;
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      task = std::move(w->task);
      w->task = nullptr;
      then = std::move(w->then);
      w->then = nullptr;
      w->has_task.store(false, std::memory_order_relaxed);
    }
    task();
    task = nullptr;  // what the task held is released before anyone learns that it ended
    w->pool->become_idle(w);
    if (then) then();
  } while (w->pool->next_task(w));
  delete w;
  return nullptr;
}

bool KeptThreads::start_thread(std::function<void()>& task, std::function<void()>& then) {
  Worker* w = new Worker;
  w->pool = this;
  w->task = std::move(task);
  w->then = std::move(then);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes_ != 0) pthread_attr_setstacksize(&attr, stack_bytes_);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, thread_main, w) == 0;
  pthread_attr_destroy(&attr);
  if (!started) delete w;
  return started;
}

bool KeptThreads::run(std::function<void()> task, std::function<void()> then) {
  return assign_to_idle(task, then) || start_thread(task, then);
}

}  // namespace vexa_support
