// Block threads: created on demand with a 16 MiB stack, then kept idle for the next launch.
// A solve of a small model launches a hundred blocks or more; a new thread per block costs
// the stack's mapping, its first-touch page faults and its unmapping at the thread's end,
// which made up most of such a solve's time.
#include "block_threads.h"

#include "support/kept_threads.h"

namespace cpudev {

bool run_on_block_thread(std::function<void()> task) {
  // An idle thread ends after 10 s without a task, so a burst of launches does not keep its
  // stacks for the rest of the process. Never destroyed: idle threads use it at exit.
  static vexa_support::KeptThreads& threads =
      *new vexa_support::KeptThreads(size_t(16) << 20, "cpudev-block", 10);
  return threads.run(std::move(task));
}

}  // namespace cpudev
