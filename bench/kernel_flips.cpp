// Flip rate of one search block on the CPU device, for the band this program is built for:
// a random model of N variables, dense or with a given number of nonzeros per row, one
// hand-out per move rule with a large effort, timed from publication to result. The time of a
// hand-out with almost no flips (gains from scratch) is subtracted. Prints flips per second per
// block and nanoseconds per flip.
// Usage: kernel_flips_<N> [batch_cycles] [nonzeros_per_row]   (0 or absent: dense rows)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/engine/kernel_host.h"

using namespace kernel_test;

namespace {

// Seconds from publishing one hand-out to fetching its result, and the flips it made.
double timed_hand_out(KernelHost& host, const std::vector<uint64_t>& bits, int rule,
                      int32_t batch, int32_t& flips) {
  const auto start = std::chrono::steady_clock::now();
  host.publish(0, hand_out(bits, rule, 0, 0, batch, batch / 5 + 1));
  INST_t r;
  if (!host.fetch(0, r, std::chrono::seconds(600))) return -1;
  flips = r.batch_cycles;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// About `per_row` nonzero weights in [-100, 100] per row, at random columns, and the diagonal.
Dense random_sparse(int n, int per_row, std::mt19937_64& rng) {
  Dense d{n, std::vector<int64_t>(static_cast<size_t>(n) * n)};
  std::uniform_int_distribution<int64_t> weight(-100, 100);
  std::uniform_int_distribution<int> column(0, n - 1);
  for (int i = 0; i < n; ++i) {
    d.set(i, i, weight(rng));
    for (int k = 0; k < per_row / 2; ++k) d.set(i, column(rng), weight(rng) | 1);
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t batch = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1])
                                                           : (N >= 16384 ? 40000 : 400000);
  const int per_row = argc > 2 ? std::atoi(argv[2]) : 0;
  std::mt19937_64 rng(1);
  const Dense d = per_row > 0 ? random_sparse(N, per_row, rng) : random_dense(N, -100, 100, rng);
  if (per_row > 0) std::printf("N=%d rows of about %d nonzeros\n", N, per_row);
  else std::printf("N=%d dense rows\n", N);
  constexpr const char* names[] = {"MaxMin", "PositiveMin", "CyclicMin", "RandomMin",
                                   "TwoNeighbor"};
  for (bool hashing : {false, true}) {
    KernelHost host(d, 1, 1, GPU_PARAMS{8, hashing});
    if (!host.ok() || host.launch() != cudaSuccess) {
      std::fprintf(stderr, "CPU device set-up failed\n");
      return 1;
    }
    const std::vector<uint64_t> bits = random_bits(N, rng);
    int32_t few = 0;
    // The first hand-out also pays the launch's one-time checks of the whole matrix.
    const double first = timed_hand_out(host, bits, 0, 1, few);
    const double init = timed_hand_out(host, bits, 0, 1, few);
    std::printf("N=%d hash_table=%d: a hand-out of %d flips (gains from scratch) takes %.0f us, "
                "the first after the launch %.0f us\n", N, hashing, few, init * 1e6, first * 1e6);
    for (int rule = 0; rule < 5; ++rule) {
      int32_t flips = 0;
      const double s = timed_hand_out(host, bits, rule, batch, flips) - init;
      std::printf("N=%d %-11s hash_table=%d: %d flips, %.2f M flips/s per block, %.0f ns/flip\n",
                  N, names[rule], hashing, flips, flips / s / 1e6, s / flips * 1e9);
    }
    host.stop_island(0);
    host.wait_kernel();
  }
  return 0;
}
