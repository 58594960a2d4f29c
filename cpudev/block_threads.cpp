// Block threads: created on demand with a 16 MiB stack, then kept idle for the next launch.
// A solve of a small model launches a hundred blocks or more; a new thread per block costs
// the stack's mapping, its first-touch page faults and its unmapping at the thread's end,
// which made up most of such a solve's time.
#include "block_threads.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace cpudev {
namespace {

constexpr size_t kBlockStack = size_t(16) << 20;
constexpr const char* kBlockThreadName = "cpudev-block";  // what a thread listing shows

// An idle thread ends after this long without a task, so a burst of launches does not keep
// its stacks for the rest of the process.
constexpr auto kIdleLife = std::chrono::seconds(10);

// One kept thread. Each has its own wake-up, so that starting a grid's blocks wakes each
// thread once and no woken thread contends for a lock that the launching thread holds.
struct Worker {
  std::mutex mutex;
  std::condition_variable assigned;
  std::function<void()> task;  // set by the launching thread, cleared by the worker
};

struct Idle {
  std::mutex mutex;
  std::vector<Worker*> workers;  // the most recently idle last: its stack is still warm
};
Idle& idle = *new Idle;  // never destroyed: idle threads still use it while the process exits

// Hands task to an idle worker; false when there is none.
bool assign_to_idle(std::function<void()>& task) {
  Worker* w = nullptr;
  {
    std::lock_guard<std::mutex> lock(idle.mutex);
    if (idle.workers.empty()) return false;
    w = idle.workers.back();
    idle.workers.pop_back();
  }
  std::lock_guard<std::mutex> lock(w->mutex);
  w->task = std::move(task);
  w->assigned.notify_one();
  return true;
}

// Leaves the idle list if still on it; false when a task is already on its way.
bool leave_idle(Worker* w) {
  std::lock_guard<std::mutex> lock(idle.mutex);
  for (auto it = idle.workers.begin(); it != idle.workers.end(); ++it) {
    if (*it == w) {
      idle.workers.erase(it);
      return true;
    }
  }
  return false;
}

// Waits for w's next task; false when none came within kIdleLife (the thread then ends).
bool next_task(Worker* w) {
  {
    std::lock_guard<std::mutex> lock(idle.mutex);
    idle.workers.push_back(w);
  }
  std::unique_lock<std::mutex> lock(w->mutex);
  auto has_task = [w] { return static_cast<bool>(w->task); };
  if (w->assigned.wait_for(lock, kIdleLife, has_task)) return true;
  lock.unlock();
  if (leave_idle(w)) return false;
  lock.lock();
  w->assigned.wait(lock, has_task);  // popped just now: the task is being handed over
  return true;
}

void* block_thread(void* arg) {
  Worker* w = static_cast<Worker*>(arg);
  pthread_setname_np(pthread_self(), kBlockThreadName);
  do {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(w->mutex);
      task = std::move(w->task);
      w->task = nullptr;
    }
    task();
  } while (next_task(w));  // the task is gone first: what it held is released
  delete w;
  return nullptr;
}

bool start_thread(std::function<void()>& task) {
  Worker* w = new Worker;
  w->task = std::move(task);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kBlockStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, block_thread, w) == 0;
  pthread_attr_destroy(&attr);
  if (!started) delete w;
  return started;
}

}  // namespace

bool run_on_block_thread(std::function<void()> task) {
  return assign_to_idle(task) || start_thread(task);
}

}  // namespace cpudev
