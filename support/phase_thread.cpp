#include "phase_thread.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "kept_threads.h"
#include "poll.h"

namespace vexa_support {
namespace {

// The system's default stack; a thread idle for 10 s ends, so a burst of solves does not keep
// its threads for the rest of the process. An idle thread polls for 50 µs first: the next
// phase of a solve mostly starts within that (a small model's solve took 0.1 to 0.2 ms less
// than without the polls, and 0.3 ms more system time with 200 µs of them).
KeptThreads& phase_threads = *new KeptThreads(0, "vexa-phase", 10, 50);

}  // namespace

void PhaseThread::start(std::function<void()> task) {
  struct Outcome {
    std::promise<void> done;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  std::future<void> future = outcome->done.get_future();
  auto run = [task = std::move(task), outcome] {
    try {
      task();
    } catch (...) {
      outcome->error = std::current_exception();
    }
  };
  // Kept once the thread is idle again, so the phase after the join can run on it.
  auto then = [outcome] {
    if (outcome->error) outcome->done.set_exception(outcome->error);
    else outcome->done.set_value();
  };
  if (!phase_threads.run(std::move(run), std::move(then)))
    throw std::system_error(EAGAIN, std::generic_category(), "phase thread");
  done_ = std::move(future);
}

void PhaseThread::join() {
  if (!done_.valid()) return;
  // The phases of a small solve end within a few hundred microseconds: 300 µs of polling took a
  // 64-variable solve from 1.06-1.16 ms to 0.89-1.00 ms here.
  poll_for(std::chrono::microseconds(300), [this] {
    return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  done_.get();
}

}  // namespace vexa_support
