// Block fibers: a round robin over the fibers of one host thread. A fiber runs until it pauses
// or ends; after a round in which every fiber paused, the thread itself pauses for the
// shortest pause asked in that round, so a thread whose blocks all wait does not keep a core
// busy, and one whose blocks have work never sleeps.
#include "block_fibers.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "cpudev_launch.h"
#include "simt_context.h"
#include "thread_state.h"

namespace cpudev {
namespace {

constexpr size_t kFiberStack = size_t(16) << 20;  // as a block thread's own stack

// Fiber stacks, kept for later launches: mapping and unmapping a touched stack per launch
// costs more than a small launch's blocks. One list per worker number of a launch, handed out
// in the same order every time, so that the fibers of worker w get the stacks they had in the
// last launch: a large band's deep frames stay on the few stacks its launches use, where one
// pool for all workers, handed out in changing orders, would let every stack in turn come to
// hold some launch's deepest frames. Never released; per worker number at most as many as its
// fibers ever ran at once.
struct StackCache {
  std::mutex mutex;
  std::vector<std::vector<std::unique_ptr<simt::Stacks>>> free;  // by worker; next out last

  // count stacks for worker's fibers 0, 1, ...: the ones they had before, then new ones.
  std::vector<std::unique_ptr<simt::Stacks>> take(unsigned worker, size_t count) {
    std::vector<std::unique_ptr<simt::Stacks>> stacks;
    stacks.reserve(count);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (free.size() <= worker) free.resize(worker + 1);
      std::vector<std::unique_ptr<simt::Stacks>>& kept = free[worker];
      while (stacks.size() < count && !kept.empty()) {
        stacks.push_back(std::move(kept.back()));
        kept.pop_back();
      }
    }
    while (stacks.size() < count) stacks.push_back(std::make_unique<simt::Stacks>(1, kFiberStack));
    return stacks;
  }
  // Keeps the stacks of worker's fibers 0, 1, ..., so that take hands them out in that order.
  void give(unsigned worker, std::vector<std::unique_ptr<simt::Stacks>>& stacks) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto s = stacks.rbegin(); s != stacks.rend(); ++s) free[worker].push_back(std::move(*s));
  }
};
StackCache& stack_cache = *new StackCache;  // never destroyed: fibers may run at exit

struct Fiber {
  std::function<void()>* task;
  std::unique_ptr<simt::Stacks> stack;
  simt::Context context;
  ThreadState state;  // the fiber's per-thread state while another fiber runs
  bool ended = false;
  std::chrono::microseconds pause{0};  // asked at the fiber's last pause
};

struct Round {
  simt::Context scheduler;
  std::vector<Fiber> fibers;
  Fiber* running = nullptr;
};

CPUDEV_THREAD_STATE Round* current_round = nullptr;

void fiber_entry(void* arg) {
  Round* round = static_cast<Round*>(arg);
  Fiber* self = round->running;
  (*self->task)();
  self->ended = true;
  simt::switch_context(&self->context, &round->scheduler);  // never comes back
}

// Runs fiber f until it pauses or ends; the thread's state is f's meanwhile.
void resume(Round& round, Fiber& f) {
  const ThreadState outside = thread_state;
  thread_state = f.state;
  round.running = &f;
  simt::switch_context(&round.scheduler, &f.context);
  round.running = nullptr;
  f.state = thread_state;
  thread_state = outside;
}

void pause_thread(std::chrono::microseconds pause) {
  if (pause.count() == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(pause);
}

}  // namespace

void run_as_fibers(std::vector<std::function<void()>>& tasks, unsigned worker) {
  if (tasks.size() == 1) {
    tasks[0]();
    return;
  }
  std::vector<std::unique_ptr<simt::Stacks>> stacks = stack_cache.take(worker, tasks.size());
  Round round;
  round.fibers.resize(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    Fiber& f = round.fibers[i];
    f.task = &tasks[i];
    f.stack = std::move(stacks[i]);
    f.state = thread_state;
    simt::make_context(&f.context, f.stack->base(0), f.stack->size(), fiber_entry, &round);
  }
  Round* const outer = current_round;
  current_round = &round;
  for (size_t live = tasks.size(); live > 0;) {
    bool all_paused = true;
    auto shortest = std::chrono::microseconds::max();
    for (Fiber& f : round.fibers) {
      if (f.ended) continue;
      resume(round, f);
      if (f.ended) {
        --live;
        all_paused = false;
      } else {
        shortest = std::min(shortest, f.pause);
      }
    }
    if (live > 0 && all_paused) pause_thread(shortest);
  }
  current_round = outer;
  for (size_t i = 0; i < tasks.size(); ++i) stacks[i] = std::move(round.fibers[i].stack);
  stack_cache.give(worker, stacks);
}

void block_pause(std::chrono::microseconds pause) {
  Round* round = current_round;
  if (round == nullptr || round->running == nullptr) return pause_thread(pause);
  Fiber& self = *round->running;
  self.pause = pause;
  simt::switch_context(&self.context, &round->scheduler);
}

}  // namespace cpudev
