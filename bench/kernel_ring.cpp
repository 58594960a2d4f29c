// Round trip of one ring record on the CPU device: the host publishes a hand-out in two steps
// on its stream, a persistent block answers it in the receive ring, the host polls and fetches
// the answer. Prints the mean and the median over many round trips.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/cpudev/stream_handoff.h"

int main() {
  constexpr unsigned R = 4;
  constexpr int TRIPS = 2000;
  handoff::Host host(1, R);
  if (!host.ok() || host.launch() != cudaSuccess) {
    std::fprintf(stderr, "CPU device set-up failed\n");
    return 1;
  }
  std::vector<double> us;
  us.reserve(TRIPS);
  for (int k = 1; k <= TRIPS; ++k) {
    const auto start = std::chrono::steady_clock::now();
    host.publish(k, k);
    host.fetch(k);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  host.publish(0, -1);
  host.wait_kernel();
  double total = 0;
  for (double u : us) total += u;
  std::nth_element(us.begin(), us.begin() + TRIPS / 2, us.end());
  std::printf("ring round trip (CPU device, 1 block): mean %.1f us, median %.1f us over %d\n",
              total / TRIPS, us[TRIPS / 2], TRIPS);
  return 0;
}
