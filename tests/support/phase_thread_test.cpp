// Phase threads: each phase runs on a thread of its own, the join passes on what the phase
// threw, and a phase started after a join finds the thread it ran on before.
#include "support/phase_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(PhaseThread, JoinWaitsForThePhaseAndPassesOnWhatItThrew) {
  vexa_support::PhaseThread t;
  EXPECT_FALSE(t.joinable());
  t.join();  // nothing started: returns at once
  std::atomic<bool> done{false};
  t.start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
  });
  EXPECT_TRUE(t.joinable());
  t.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(t.joinable());
  t.start([] { throw std::runtime_error("phase failed"); });
  EXPECT_THROW(t.join(), std::runtime_error);
  t.start([] {});  // the thread that threw is kept as well
  t.join();
}

TEST(PhaseThread, PhasesRunAtOnceAndLaterPhasesReuseTheirThreads) {
  constexpr int kThreads = 6, kPhases = 20;
  std::vector<vexa_support::PhaseThread> threads(kThreads);
  std::set<pthread_t> seen;
  std::mutex m;
  for (int phase = 0; phase < kPhases; ++phase) {
    std::atomic<int> arrived{0};
    for (auto& t : threads) {
      t.start([&] {
        ++arrived;
        // All of a phase's tasks run at the same time: none waits behind another.
        while (arrived.load() < kThreads) std::this_thread::yield();
        std::lock_guard<std::mutex> lock(m);
        seen.insert(pthread_self());
      });
    }
    for (auto& t : threads) t.join();
  }
  // The threads idle again before their join returns, so each phase finds them all.
  EXPECT_EQ(seen.size(), size_t(kThreads));
}

}  // namespace
