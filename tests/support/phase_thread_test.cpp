// Phase threads: each phase runs on a thread of its own, the join passes on what the phase
// threw, a phase started after a join finds the thread it ran on before, and a forked child
// runs its phases on threads of its own.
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

#include "tests/common/child_status.h"

namespace {

// Runs a phase on each of threads that all wait for one another, and joins them: only phases
// that run at the same time end. False when one gave up waiting.
bool phases_run_at_once(std::vector<vexa_support::PhaseThread>& threads) {
  std::atomic<int> arrived{0};
  std::atomic<bool> gave_up{false};
  const int count = static_cast<int>(threads.size());
  for (auto& t : threads) {
    t.start([&] {
      ++arrived;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (arrived.load() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
          gave_up = true;
          return;
        }
        std::this_thread::yield();
      }
    });
  }
  for (auto& t : threads) t.join();
  return !gave_up;
}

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

// The parent's threads, idle and busy at the fork, do not exist in the child: its phases must
// not be handed to them.
TEST(PhaseThread, AForkedChildRunsItsPhasesOnThreadsOfItsOwn) {
  if (!vexa_test::kChildMayStartThreads) GTEST_SKIP() << vexa_test::kNoThreadsInChild;
  std::vector<vexa_support::PhaseThread> threads(4);
  ASSERT_TRUE(phases_run_at_once(threads));  // their threads are idle now
  vexa_support::PhaseThread busy;
  std::atomic<bool> release{false};
  busy.start([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const int status = vexa_test::status_of_child(
      [&threads] { return phases_run_at_once(threads) && phases_run_at_once(threads) ? 0 : 1; },
      std::chrono::seconds(30));
  EXPECT_EQ(status, 0) << "-1: the child hung or died";
  release = true;
  busy.join();
  EXPECT_TRUE(phases_run_at_once(threads));
}

}  // namespace
