// The band's search kernel ZOR, its device constant device_gp and the launch seam (launch.h).
// nvcc compiles this unit in the CUDA build, g++ in the CPU and SIMT builds; no other unit
// names them.
//
// Blocks and islands: the grid is islands_per_gpu islands of blocks_per_island = grid /
// islands_per_gpu blocks each; block b serves island b mod islands_per_gpu. Interleaved, any
// prefix of the grid serves every island about equally: a GPU that cannot hold the whole grid
// at once runs the blocks of the grid's first part (the others start only as those end), and
// with consecutive runs of blocks per island the islands of the later part would get no result
// for the whole solve. Per island,
// island_words_a counts the records taken (hand-outs and stop records) and island_words_b the
// result numbers claimed by its blocks (both atomic, both cycling through ring_period(R) as
// the host's numbers do, ring_numbers.h); the first 8 bytes of island_words_c hold the time
// left at the launch, written by the host (search_deadline). device_word_0
// holds the kernel's start on the device clock (the first block to get there sets it);
// device_word_1 the GPU's index of sparse rows and its set-up (row_survey.cuh), which also
// tells whether the matrix can overflow the int32 gains at all.
//
// One hand-out is one tabu search of one block (search.cuh, moves.cuh, tabu.cuh):
//   - flips: at most 5 x batch_cycles; the search also ends after batch_cycles flips without
//     a new best, 3 x batch_cycles on dense rows (the host's default batch_cycles =
//     max(100, n) gives at most 5n flips);
//   - tabu tenure: drawn per hand-out in [n tabu_cycles / 400, n tabu_cycles / 160], so n/50
//     to n/20 at the default tabu_cycles of 8, and four times as long on sparse rows (tabu.cuh),
//     at most n/3 and 2047; tabu_cycles 0: no tabu;
//   - annealing (RandomMin): a random move with probability 1/4 x 2^-(flips /
//     annealing_cycles), otherwise steepest;
//   - hash_table: moves back to recently visited solutions are tabu too;
//   - the solve's time limit: a search ends when the deadline passes (the blocks look every 256
//     flips), returning the best bits of that search; a hand-out taken after the deadline is
//     answered at once with the block's last result.
//
// Result fields beyond the echoed labels: energy = of the best bits seen, by the energy
// definition (exact: 64-bit sums of int32 gains); tts = nanoseconds from the kernel's start
// to when that best was found; batch_cycles = flips made; param = -min(9, floor(log2(1 + new
// bests found))), so always in -9 .. 0; device_count = results written by this block so far
// (saturating); overflow bit 0 = a gain left the int32 range, either when computed from
// scratch or in an update (updates are checked only when some row's absolute weights sum
// beyond INT32_MAX, since otherwise no gain can).
//
// Random numbers: each block's leader steps one xorshift64 generator seeded from the block's
// thread 0 seed; the draws reach the other threads through block-shared memory.
#include "launch.h"

#include <cstdint>

#include "block.cuh"
#include "engine/band.h"
#include "engine/records/device_state.h"
#include "engine/records/gpu_params.h"
#include "engine/records/inst.h"
#include "engine/records/ring_numbers.h"
#include "engine/records/wmat.h"
#include "row_survey.cuh"
#include "search.cuh"
#include "search_state.cuh"
#include "sys.cuh"
#include "tabu.cuh"

namespace BAND_NS {

// The solve's tabu_cycles and hash_table; the host uploads them before every launch.
__constant__ GPU_PARAMS device_gp = {8, true};

// A spin lock on a 32-bit word of device memory (0 free, 1 held).
__device__ void mutexLock(unsigned int& word) {
  for (unsigned polls = 0; vexa_sys::atomic_cas(&word, 0u, 1u) != 0u; ++polls)
    vexa_sys::polite_wait(polls);
  vexa_sys::fence_system();
}

__device__ void mutexUnlock(unsigned int& word) {
  vexa_sys::fence_system();
  vexa_sys::atomic_exchange(&word, 0u);
}

namespace {

// What the block took from its send ring (block-shared).
struct Taken {
  bool stop;  // a stop record, or the kill byte
  int32_t batch_cycles;
  int32_t annealing_cycles;
  int8_t instance;
  int8_t algorithm;
  int8_t flag;
  uint16_t generation;
  INST_t* result;  // the receive slot of this result
  int64_t number;  // this result's number m within the island
};

// The island's ring and counters, as one block sees them.
struct Island {
  INST_t* send;
  INST_t* recv;
  unsigned R;
  int32_t period;  // ring_period(R): the take and result counts cycle through 0 .. period - 1
  int32_t* takes;
  int32_t* results;
  const uint8_t* kill;
};

// Leader only: takes the next take number k once its slot holds hand-out k or a stop record
// (never the slot's older number k - R, nor the 0 of a slot being written), or returns when
// the kill byte is set. Copies the hand-out's labels and bits. The number is claimed only
// after the copy: while k is unclaimed the host cannot rewrite its slot (that needs results
// of later hand-outs), whereas a block that claimed k first and then slept could find the
// slot already reused for k + R. The island's take count cycles through the ring period.
__device__ void take(const Island& isl, Taken& t, uint64_t* words) {
  for (unsigned polls = 0;; ++polls) {
    if (vexa_sys::load_volatile(isl.kill)) {
      t.stop = true;
      return;
    }
    const int32_t claimed = vexa_sys::load_volatile(isl.takes);
    const INST_t* slot = isl.send + static_cast<uint32_t>(claimed) % isl.R;
    const int64_t seq = vexa_sys::load_volatile(&slot->sequence);
    if (seq != static_cast<int64_t>(claimed) + 1 && seq != -1) {
      vexa_sys::polite_wait(polls);
      continue;
    }
    t.stop = seq == -1;
    if (!t.stop) {
      vexa_sys::fence_system();
      t.batch_cycles = vexa_sys::load_volatile(&slot->batch_cycles);
      t.annealing_cycles = vexa_sys::load_volatile(&slot->annealing_cycles);
      t.instance = vexa_sys::load_volatile(&slot->instance);
      t.algorithm = vexa_sys::load_volatile(&slot->algorithm);
      t.flag = vexa_sys::load_volatile(&slot->flag);
      t.generation = vexa_sys::load_volatile(&slot->generation);
      for (int i = 0; i < WORDS; ++i) words[i] = vexa_sys::load_volatile(&slot->bits[i]);
    }
    uint32_t* counter = reinterpret_cast<uint32_t*>(isl.takes);
    const uint32_t expected = static_cast<uint32_t>(claimed);
    const uint32_t next = static_cast<uint32_t>(ring_next(claimed, isl.period));
    if (vexa_sys::atomic_cas(counter, expected, next) == expected) return;
  }
}

// Claims the island's next result count (0 .. period - 1) and returns it; the result's number
// is one more.
__device__ int32_t claim_result(const Island& isl) {
  uint32_t* counter = reinterpret_cast<uint32_t*>(isl.results);
  uint32_t seen = static_cast<uint32_t>(vexa_sys::load_volatile(isl.results));
  for (;;) {
    const uint32_t next = static_cast<uint32_t>(ring_next(static_cast<int32_t>(seen), isl.period));
    const uint32_t was = vexa_sys::atomic_cas(counter, seen, next);
    if (was == seen) return static_cast<int32_t>(seen);
    seen = was;
  }
}

__device__ __forceinline__ int8_t improvement_param(int32_t improvements) {
  int8_t level = 0;
  for (uint32_t v = static_cast<uint32_t>(improvements) + 1; v > 1 && level < 9; v >>= 1) ++level;
  return static_cast<int8_t>(-level);
}

// Writes the search's result into the island's next receive slot: every field, a system-wide
// fence, then the sequence word.
__device__ void publish(const Island& isl, Taken& t, const SearchState& s,
                        const SearchShared& sh, const Outcome& o, DeviceState* state,
                        int32_t served, uint64_t* scratch) {
  blk::leader([&] {
    const int32_t count = claim_result(isl);
    t.number = static_cast<int64_t>(count) + 1;
    t.result = isl.recv + static_cast<uint32_t>(count) % isl.R;
    INST_t* r = t.result;
    r->energy = sh.state.best_energy;
    const int64_t tts =
        sh.found_ns - static_cast<int64_t>(vexa_sys::load_volatile(&state->device_word_0));
    r->tts = tts > 0 ? tts : 0;
    r->batch_cycles = o.flips;
    r->annealing_cycles = t.annealing_cycles;
    r->instance = t.instance;
    r->algorithm = t.algorithm;
    r->param = improvement_param(sh.improvements);
    r->flag = t.flag;
    r->generation = t.generation;
    r->device_count = static_cast<int16_t>(served < 32767 ? served : 32767);
    r->block = static_cast<int16_t>(vexa_sys::block_index());
    r->overflow = s.overflow ? 1 : 0;
  });
  blk::store_bits(s.best, t.result->bits, scratch);
  vexa_sys::fence_system();  // every thread's bits, before the leader publishes
  blk::leader([&] {
    vexa_sys::fence_system();
    vexa_sys::store_volatile(&t.result->sequence, t.number);
  });
}

// Leader only: the device clock's reading at which searches end. The host gives the time left
// when it launched, in nanoseconds (the first 8 bytes of island_words_c; 0: no time limit),
// counted here from the kernel's start in device_word_0.
__device__ int64_t search_deadline(DeviceState* state) {
  const int64_t left =
      vexa_sys::load_volatile(reinterpret_cast<const int64_t*>(state->island_words_c));
  if (left <= 0) return INT64_MAX;
  const int64_t start = static_cast<int64_t>(vexa_sys::load_volatile(&state->device_word_0));
  return start > INT64_MAX - left ? INT64_MAX : start + left;
}

// Serves the island's hand-outs until a stop record or the kill byte.
__device__ __forceinline__ void serve(const Island& isl, const WMAT& w,
                                      DeviceState* device_state, const unsigned long* seeds,
                                      SearchShared& shared) {
  VEXA_SHARED(int64_t, deadline);
  blk::leader([&] { deadline = search_deadline(device_state); });
  VEXA_SHARED(Taken, taken);
  VEXA_SHARED(uint64_t, words[WORDS]);
  SearchState s{};  // start_search sets the frozen bits one at a time, reading the others
  blk::leader([&] {
    shared.state.rng.s = seeds[static_cast<size_t>(vexa_sys::block_index()) * T] | 1u;
    shared.start.begin_block();  // block-shared storage may hold an earlier launch's state
  });
  for (int32_t served = 1;; ++served) {
    blk::leader([&] { take(isl, taken, words); });
    if (taken.stop) return;
    if (served > 1 && blk::any(vexa_sys::clock_ns() >= deadline)) {
      // Past the deadline a search would end at once, after the costly start: the block answers
      // with its last result's best bits instead, whose energy it knows.
      blk::leader([&] { shared.improvements = 0; });
      publish(isl, taken, s, shared, Outcome{0, false}, device_state, served, words);
      continue;
    }
    begin_search(s, shared, w, words);
    blk::leader([&] {
      shared.effort = effort_of(taken.batch_cycles, taken.annealing_cycles, shared.rows);
      shared.tenure =
          draw_tenure(shared.state.rng, device_gp.tabu_cycles, w.n, shared.rows);
      shared.hashing = device_gp.hash_table;
      if (shared.hashing) shared.state.hash = bits_hash(words);
      shared.kill = isl.kill;
      shared.deadline = deadline;
    });
    const Outcome o = run_search(taken.algorithm, s, w, shared);
    if (o.killed) return;
    publish(isl, taken, s, shared, o, device_state, served, words);
  }
}

// The grid's blocks that serve islands: islands x (grid / islands), the first of the grid.
__device__ __forceinline__ unsigned serving_blocks(unsigned islands_per_gpu) {
  const unsigned islands = islands_per_gpu ? islands_per_gpu : 1;
  return vexa_sys::grid_blocks() / islands * islands;
}

}  // namespace

// At most 64 registers per thread (a cap of its own: launch bounds would derive a lower one
// for block sizes that do not divide 64K registers).
__global__ void __maxnreg__(64) ZOR(unsigned int gpu, unsigned long* device_seeds, WMAT& w,
                                         unsigned int R, unsigned char islands_per_gpu,
                                         INST_t* table, int* spare, DeviceState* device_state) {
  (void)gpu;
  (void)spare;
  const unsigned islands = islands_per_gpu ? islands_per_gpu : 1;
  const unsigned b = vexa_sys::block_index();
  if (R == 0 || b >= serving_blocks(islands_per_gpu)) return;
  VEXA_SHARED(Island, isl);
  blk::leader([&] {
    const unsigned j = b % islands;
    isl = Island{table + 2ull * j * R, table + 2ull * j * R + R, R, ring_period(R),
                 device_state->island_words_a + j, device_state->island_words_b + j,
                 &device_state->kill};
    const uint64_t now = static_cast<uint64_t>(vexa_sys::clock_ns()) | 1u;
    vexa_sys::atomic_cas(&device_state->device_word_0, uint64_t{0}, now);
  });

  VEXA_SHARED(SearchShared, shared);
  if (prepare_rows(w, device_state, shared.rows)) serve(isl, w, device_state, device_seeds, shared);
  // Counted afresh (opaque: nvcc would keep the first count in a register for the whole run).
  const unsigned islands_again = vexa_sys::opaque(uint32_t{islands_per_gpu});
  release_rows(device_state, static_cast<int>(serving_blocks(islands_again)));
}

cudaError_t launch_search(cudaStream_t stream, unsigned int blocks, unsigned int gpu,
                          unsigned long* device_seeds, WMAT* w, unsigned int R,
                          unsigned char islands_per_gpu, INST_t* table, int* spare,
                          DeviceState* device_state) {
  return VEXA_LAUNCH(ZOR, dim3(blocks, 1, 1), dim3(T, 1, 1), stream, gpu, device_seeds, *w, R,
                     islands_per_gpu, table, spare, device_state);
}

cudaError_t search_occupancy(int* blocks_per_sm) {
  return cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(blocks_per_sm, ZOR, T, 0,
                                                                cudaOccupancyDefault);
}

cudaError_t search_set_carveout(int percent) {
  return cudaFuncSetAttribute(ZOR, cudaFuncAttributePreferredSharedMemoryCarveout, percent);
}

cudaError_t upload_search_params(const GPU_PARAMS& gp) {
  return cudaMemcpyToSymbol(device_gp, &gp, sizeof(GPU_PARAMS), 0, cudaMemcpyHostToDevice);
}

}  // namespace BAND_NS
