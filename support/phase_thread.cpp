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
// phase of a solve mostly starts within that, and a longer poll costs system time for
// little.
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
  // The phases of a small solve end within a few hundred microseconds, sooner than a sleeping
  // wait would wake.
  poll_for(std::chrono::microseconds(300), [this] {
    return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  done_.get();
}

}  // namespace vexa_support
