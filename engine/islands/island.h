// ISLAND: one island of a solve with its pool, rings, counters and bests; ALLISLAND: the
// islands of a solve with the total island, the overall best and the hint record.
//
// The island with local index j owns record table slots j*2R .. (j+1)*2R-1 of its GPU (R =
// ring_slots): its send ring, then its receive ring (host_ring.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <cuda_runtime.h>

#include "engine/band.h"
#include "engine/islands/host_ring.h"
#include "engine/islands/pool.h"
#include "engine/records/inst.h"
#include "engine/records/names.h"
#include "frontend/vexa_records.h"

namespace BAND_NS {

struct ISLAND {
  int32_t gpu = 0;
  int32_t id;            // 0 .. islands-1; -1 for the total island
  int32_t local = 0;     // index within its GPU
  cudaStream_t stream = nullptr;  // non-blocking, for all ring copies of the island
  HostRing ring;                  // placed by the set phase
  SOLPOOL pool;
  int32_t xcross_holdoff = 0;
  int32_t generation = 0;
  int32_t seen_generation = -1;
  INST_t generation_best;
  INST_t run_best;       // the total island's is the overall best
  int64_t total_work = 0;
  int64_t algorithm_counts[RULES] = {};
  int64_t instance_counts[GENERATORS] = {};
  std::atomic<bool> restart{false};
  int32_t block_entries;          // blocks of its GPU's grid: blocks_per_island x islands_per_gpu
  int64_t block_results = 0;
  int32_t* block_counts;          // owned, block_entries entries: results per block of the grid
  INST_t* send_record = nullptr;  // page-locked, owned; the pool's target
  INST_t* recv_record = nullptr;  // page-locked, owned; the pool's result
  // Solutions injected by the callback protocol whose place the island loop has not yet
  // given back by skipping a regular hand-out. Touched only by the island's own thread (or,
  // for "init", by the caller's thread while no island thread runs).
  int32_t injected = 0;
  // Set when the island sends its stop records: no further hand-out may follow them.
  bool closed = false;
  // generation_best's energy and labels (instance << 8 | algorithm) for the progress lines
  // of other islands, which must not read the record while this island's thread rewrites it.
  std::atomic<int64_t> shown_energy{0};
  std::atomic<uint16_t> shown_labels{OUTSIDE_INSTANCE << 8 | OUTSIDE_ALGORITHM};

  // Guards the overall best record (ALLISLAND::best) and serialises accounting output and the
  // "new"/"alarm" events. Taken before GLOBAL_VARS::callback_mutex.
  static std::mutex allbest_mtx;

  // id -1 builds the total island (no GPU, stream or page-locked records). Otherwise makes
  // the island's GPU current, creates its stream and its page-locked records; ends the process
  // with "Insufficient Host memory." when they cannot be allocated.
  explicit ISLAND(int id);
  ~ISLAND();
  ISLAND(const ISLAND&) = delete;
  ISLAND& operator=(const ISLAND&) = delete;

  // Publishes send_record: final 0 as the next hand-out, final 1 as a stop record.
  void host2device(int final);
  // Waits (100 us doubling to 102.4 ms) for the next result and fetches it into recv_record
  // with its counters. Returns without a result when GLOBAL_VARS::killed is set.
  void device2host();
  // The island's first hand-outs: up to count, while TRANS_COUNT::request() grants them.
  void sendRandom(int count);
  // Publishes a solution given by a callback handler as one extra hand-out (instance
  // "AllBest", algorithm "MaxMin", the given words, at most N/64, over the previous hand-out).
  // Refused, without touching the hand-out budget, when the island has stopped or when its
  // outstanding hand-outs would leave fewer ring slots than its stop records need; otherwise
  // refused when TRANS_COUNT::request() refuses. Returns whether it was published; each
  // publication makes the island loop skip one later regular hand-out. Call only from the
  // island's own thread, or from the caller's thread before the island loops start.
  bool publishGiven(const vexa::Sol::Impl& given);

  // Accounts recv_record: time limit, island and overall bests, events, progress line.
  void regBest(int old_generation);
  // One line of the final table for this island.
  void print(int index, bool holder, long best) const;
};

struct ALLISLAND {
  int32_t count;
  std::vector<std::unique_ptr<ISLAND>> islands;
  ISLAND total;         // id -1: sums for the final table; run_best is the overall best
  INST_t* best;         // = &total.run_best, guarded by ISLAND::allbest_mtx
  INST_t hint;          // last solution given by a callback; guarded by callback_mutex

  // Builds the total island, then islands 0..count-1, and seeds every island's pool.
  explicit ALLISLAND(int count);
  ALLISLAND(const ALLISLAND&) = delete;
  ALLISLAND& operator=(const ALLISLAND&) = delete;

  // The final statistics table (standard error, verbose >= 1).
  void print();
};

// The wait after a sleep of slept_us microseconds while polling for a result: doubled up to
// 102,400 us, then kept.
int island_next_sleep_us(int slept_us);

// A default record: energy INT64_MAX, tts -1 s, labels "*"/"*", all else zero.
INST_t default_record();

}  // namespace BAND_NS
