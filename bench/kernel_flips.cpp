// Flip rate of one search block on the CPU device, for the band this program is built for:
// a random model of N variables, one hand-out per move rule with a large effort, timed from
// publication to result in wall-clock and in process CPU time (the block's thread does nearly
// all the work, so the CPU time holds up on a machine that others load too). The time of a
// hand-out with almost no flips (gains from scratch) is subtracted. Prints flips per second
// per block and nanoseconds per flip.
// Usage: kernel_flips_N [BATCH [DEGREE [RULE]]]: BATCH 0 or absent is the default effort;
// DEGREE 0 (the default) is a dense model with weights in -100 .. 100; DEGREE d > 0 a
// Max-Cut-like model of a random graph with about d edges per vertex, so d nonzeros per row
// (weights +-1), which the kernel indexes as sparse when d is small enough. RULE 0..4 times
// that move rule only, without the hash table (for perf).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/engine/kernel_host.h"

using namespace kernel_test;

namespace {

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Timing {
  double wall, cpu;  // seconds
  int32_t flips;
  Timing operator-(const Timing& o) const { return {wall - o.wall, cpu - o.cpu, flips}; }
};

// Time from publishing one hand-out to fetching its result, and the flips it made.
Timing timed_hand_out(KernelHost& host, const std::vector<uint64_t>& bits, int rule,
                      int32_t batch) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = cpu_seconds();
  host.publish(0, hand_out(bits, rule, 0, 0, batch, batch / 5 + 1));
  INST_t r;
  if (!host.fetch(0, r, std::chrono::seconds(600))) return {-1, -1, 0};
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          cpu_seconds() - cpu, r.batch_cycles};
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t batch = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1])
                                                           : (N >= 16384 ? 40000 : 400000);
  const int degree = argc > 2 ? std::atoi(argv[2]) : 0;
  const int only = argc > 3 ? std::atoi(argv[3]) : -1;
  std::mt19937_64 rng(1);
  const Dense d = degree > 0 ? random_graph(N, degree, rng) : random_dense(N, -100, 100, rng);
  constexpr const char* names[] = {"MaxMin", "PositiveMin", "CyclicMin", "RandomMin",
                                   "TwoNeighbor"};
  for (bool hashing : {false, true}) {
    if (only >= 0 && hashing) break;
    KernelHost host(d, 1, 1, GPU_PARAMS{8, hashing});
    if (!host.ok() || host.launch() != cudaSuccess) {
      std::fprintf(stderr, "CPU device set-up failed\n");
      return 1;
    }
    const std::vector<uint64_t> bits = random_bits(N, rng);
    // The first hand-out also pays the launch's one-time set-up (survey and index of the rows).
    const Timing first = timed_hand_out(host, bits, 0, 1);
    const Timing init = timed_hand_out(host, bits, 0, 1);
    std::printf("N=%d degree=%d hash_table=%d: a hand-out of %d flips (gains from scratch) takes "
                "%.0f us (CPU %.0f us), the first after the launch %.0f us (CPU %.0f us)\n",
                N, degree, hashing, init.flips, init.wall * 1e6, init.cpu * 1e6, first.wall * 1e6,
                first.cpu * 1e6);
    for (int rule = 0; rule < 5; ++rule) {
      if (only >= 0 && rule != only) continue;
      const Timing t = timed_hand_out(host, bits, rule, batch) - init;
      std::printf("N=%d %-11s hash_table=%d: %d flips, %.2f M flips/s per block, "
                  "%.0f ns/flip (CPU %.0f ns/flip)\n",
                  N, names[rule], hashing, t.flips, t.flips / t.wall / 1e6,
                  t.wall / t.flips * 1e9, t.cpu / t.flips * 1e9);
    }
    host.stop_island(0);
    host.wait_kernel();
  }
  return 0;
}
