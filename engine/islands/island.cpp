// Islands: construction, the two-step publication of hand-outs, the result wait, the first
// hand-outs and solutions injected by a callback handler.
#include "engine/islands/island.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "engine/band/messages.h"
#include "engine/islands/schedule.h"
#include "engine/islands/trans_count.h"
#include "engine/records/names.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

std::mutex ISLAND::allbest_mtx;

// All fields zero, except energy at INT64_MAX (any real energy compares lower), tts at minus one
// billion, and the outside tags.
INST_t default_record() {
  INST_t r;
  std::memset(&r, 0, sizeof r);
  r.energy = INT64_MAX;
  r.tts = -1000000000;
  r.instance = OUTSIDE_INSTANCE;
  r.algorithm = OUTSIDE_ALGORITHM;
  return r;
}

namespace {

// The all-zero solution, whose energy is 0: the start of an island's best records.
INST_t island_zero_record() {
  INST_t r = default_record();
  r.energy = 0;
  return r;
}

// One zeroed page-locked INST_t, a staging record that the rings copy from and into; a failed
// allocation ends the process.
INST_t* island_alloc_record() {
  void* p = nullptr;
  if (cudaHostAlloc(&p, sizeof(INST_t), 0) != cudaSuccess || p == nullptr)
    error_exit("Insufficient Host memory.");
  std::memset(p, 0, sizeof(INST_t));
  return static_cast<INST_t*>(p);
}

}  // namespace

ISLAND::ISLAND(int island_id)
    : id(island_id),
      pool(gv->pool_size),
      generation_best(island_zero_record()),
      run_best(island_zero_record()),
      block_entries(gv->blocks_per_island * gv->islands_per_gpu),
      block_counts(new int32_t[block_entries > 0 ? block_entries : 0]()) {
  // Id -1 builds a record with no GPU, stream or staging records (ALLISLAND's total); the
  // destructor's null checks then free only block_counts.
  if (id == -1) return;
  // Islands are numbered GPU by GPU: with 4 islands per GPU, island 6 is local island 2 of GPU 1.
  gpu = id / gv->islands_per_gpu;
  local = id % gv->islands_per_gpu;
  CUDA_CHECK(cudaSetDevice(gpu));
  CUDA_CHECK(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking));
  send_record = island_alloc_record();
  recv_record = island_alloc_record();
  pool.init(*send_record, *recv_record);
  ring.start(gv->ring_slots, gv->ring_count_start);
}

ISLAND::~ISLAND() {
  if (send_record != nullptr) CUDA_CHECK(cudaFreeHost(send_record));
  if (recv_record != nullptr) CUDA_CHECK(cudaFreeHost(recv_record));
  if (stream != nullptr) {
    CUDA_CHECK(cudaSetDevice(gpu));
    CUDA_CHECK(cudaStreamDestroy(stream));
  }
  delete[] block_counts;
}

void ISLAND::host2device(int final) { CUDA_CHECK(ring.publish(*send_record, final == 1, stream)); }

int island_next_sleep_us(int slept_us) {
  // Doubles the sleep until it passes 99999 µs: from 100 it goes 200, 400, ..., 51200, then
  // 102400, where it stays.
  return slept_us <= 99999 ? 2 * slept_us : slept_us;
}

namespace {

// The wait's sleep: the schedule's, but never far past the solve's end time, when the blocks
// end their searches (the kernel's deadline) and the results come in at once.
int island_wait_us(int sleep_us) {
  if (gv->time_limit == 0) return sleep_us;
  const int64_t left_us =
      (gv->restart_schedule->end_time - static_cast<int64_t>(time4random())) / 1000;
  // With time left, the cap is that time plus 1 µs; past the end time it is 1000 µs. For example,
  // 300 µs left and a 1600 µs sleep give 301.
  const int64_t cap = left_us > 0 ? left_us + 1 : 1000;
  return sleep_us < cap ? sleep_us : static_cast<int>(cap);
}

}  // namespace

void ISLAND::device2host() {
  int sleep_us = 100;
  for (;;) {
    bool ready = false;
    CUDA_CHECK(ring.poll(*recv_record, ready, stream));
    if (ready) break;
    std::this_thread::sleep_for(std::chrono::microseconds(island_wait_us(sleep_us)));
    sleep_us = island_next_sleep_us(sleep_us);
    // A killed solve returns after its sleep without fetching; the slot and the counts stay as
    // they were.
    if (gv->killed) return;
  }
  CUDA_CHECK(ring.fetch(*recv_record, stream));
  const int b = recv_record->block;
  // A block index outside the island's table is counted neither per block nor in block_results.
  if (b >= 0 && b < block_entries) {
    ++block_counts[b];
    ++block_results;
  }
  total_work += static_cast<uint32_t>(recv_record->batch_cycles);
  if (xcross_holdoff > 0) --xcross_holdoff;
  // The ring no longer needs the fetched sequence, so the field takes the value that
  // trans_count->received(1) returns.
  recv_record->sequence = gv->trans_count->received(1);
  const int a = recv_record->algorithm;
  if (a >= 0 && a < RULES) ++algorithm_counts[a];
  const int g = recv_record->instance;
  if (g >= 0 && g < GENERATORS) ++instance_counts[g];
  if (recv_record->overflow & 1) gv->status = -1;
}

void ISLAND::sendRandom(int count) {
  for (int i = 0; i < count; ++i) {
    // Stops at the first hand-out the transfer counter refuses, and the rest stay unsent.
    if (!gv->trans_count->request()) return;
    // Island 0's first hand-out carries the caller's start solution, at most WORDS words of it,
    // tagged as an all-best instance for MAX_MIN.
    if (i == 0 && id == 0 && gv->start != nullptr) {
      const int words = gv->start->words < WORDS ? gv->start->words : WORDS;
      std::memcpy(send_record->bits, gv->start->bits.get(), sizeof(uint64_t) * words);
      send_record->instance = GEN_ALL_BEST;
      send_record->algorithm = MAX_MIN;
    } else {
      for (int w = 0; w < WORDS; ++w) send_record->bits[w] = pool.draw();
      send_record->instance = GEN_RANDOM;
      send_record->algorithm = pool.selAlgorithm();
    }
    send_record->annealing_cycles = gv->annealing_cycles;
    send_record->flag = gv->inst_flag;
    send_record->batch_cycles = gv->batch_cycles;
    send_record->generation = static_cast<uint16_t>(generation);
    host2device(0);
  }
}

bool ISLAND::publishGiven(const vexa::Sol::Impl& given) {
  // Outstanding hand-outs and the stop records must fit in the R ring slots: a slot is only
  // rewritten once the device has taken what it held.
  const int room = gv->ring_slots - gv->blocks_per_island;
  if (closed || ring.outstanding() + 1 > room) return false;
  if (!gv->trans_count->request()) return false;
  const int words = given.words < WORDS ? given.words : WORDS;
  std::memcpy(send_record->bits, given.bits.get(), sizeof(uint64_t) * words);
  send_record->instance = GEN_ALL_BEST;
  send_record->algorithm = MAX_MIN;
  host2device(0);
  ++injected;
  return true;
}

ALLISLAND::ALLISLAND(int n_islands)
    : count(n_islands), total(-1), best(&total.run_best), hint(default_record()) {
  islands.reserve(count);
  for (int i = 0; i < count; ++i) islands.push_back(std::make_unique<ISLAND>(i));
  best->energy = INT64_MAX;
  std::mt19937_64 mt(time4random());
  for (auto& island : islands) {
    uint64_t s = time4random() + mt();
    // Each pool state mixes the clock with a Mersenne Twister draw; a zero state, which xor_shift
    // keeps at zero, is replaced by a fixed nonzero one.
    if (s == 0) s = 88172645463325252ull;
    island->pool.state = s;
  }
}

}  // namespace BAND_NS
