// A callback handler that throws: the exception reaches the caller of the solver, whether the
// handler ran on the caller's thread ("init") or on an island thread ("new"); the solve's
// threads are ended and its memory freed (LeakSanitizer checks the latter in the sanitizer
// build), and the next solve works.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "e2e_models.h"

namespace {

// The name of this process's thread tid, from /proc/self/task/<tid>/comm.
std::string thread_name(const char* tid) {
  std::ifstream comm(std::string("/proc/self/task/") + tid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Threads of this process, from /proc/self/task, but for the CPU device's block threads: the
// device keeps those for later launches (a GPU's blocks are not the solve's threads either).
int thread_count() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir))
    count += entry->d_name[0] != '.' && thread_name(entry->d_name) != "cpudev-block";
  closedir(dir);
  return count;
}

// A joined thread may stay listed for a moment after its join returns: the count once it has
// not changed for a few polls.
int settled_thread_count() {
  int count = thread_count();
  for (int same = 0; same < 3; ++same) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int now = thread_count();
    if (now != count) same = -1;
    count = now;
  }
  return count;
}

// The count once it reaches expected, or after a few seconds.
int thread_count_settled_at(int expected) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = thread_count();
  while (count != expected && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = thread_count();
  }
  return count;
}

class Throws : public vexa::Callback {
 public:
  explicit Throws(std::string event) : event_(std::move(event)) { set("new"); }
  void callback(const std::string& event) override {
    if (event == event_) throw std::runtime_error("handler threw in " + event);
  }

 private:
  std::string event_;
};

TEST(HandlerExceptions, ReachTheCallerAndLeaveNoThreadBehind) {
  const vexa::Model model = e2e::random_model(18, 16, e2e::Signs::Mixed, 1000, 77);
  const int64_t minimum = e2e::brute_force_minimum(model, 18);
  vexa::Solver solver(false);
  vexa::Param plain;
  plain.set("trial_limit", "2000");
  // The first solve starts the CPU device's threads that live as long as the process.
  solver(model, plain);
  const int threads = settled_thread_count();

  for (const char* event : {"init", "new"}) {
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(std::string(event) + " throw " + std::to_string(k));
      Throws handler(event);
      vexa::Param param = plain;
      param.set(handler);
      try {
        solver(model, param);
        ADD_FAILURE() << "the solve returned";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), std::string("handler threw in ") + event);
      }
      EXPECT_EQ(thread_count_settled_at(threads), threads);
    }
  }
  const vexa::Sol sol = solver(model, plain);
  EXPECT_EQ(e2e::energy_attr(sol), minimum);
  EXPECT_EQ(e2e::energy_of(model, sol, 18), minimum);
}

}  // namespace
