// The band's search kernel ZOR, its device constant device_gp and the launch seam (launch.h).
// nvcc compiles this unit in the CUDA build, g++ in the CPU and SIMT builds; no other unit
// names them.
//
// Blocks and islands: the grid is islands_per_gpu islands of blocks_per_island = grid /
// islands_per_gpu blocks each; block b serves island b mod islands_per_gpu. Interleaved, any
// prefix of the grid serves every island about equally: a GPU that cannot hold the whole grid
// at once runs the blocks of the grid's first part (the others start only as those end), and
// with consecutive runs of blocks per island the islands of the later part would get no result
// for the whole solve. The rings: island_ring.cuh; the device state's words: device_state.h.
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
#include "engine/records/wmat.h"
#include "island_ring.cuh"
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

__device__ __forceinline__ int8_t improvement_param(int32_t improvements) {
  int8_t level = 0;
  for (uint32_t v = static_cast<uint32_t>(improvements) + 1; v > 1 && level < 9; v >>= 1) ++level;
  return static_cast<int8_t>(-level);
}

// Writes the search's result into the island's next receive slot (island_ring.cuh).
__device__ void publish(const Island& isl, Taken& t, const SearchState& s,
                        const SearchShared& sh, const Outcome& o, DeviceState* state,
                        int32_t served, uint64_t* scratch) {
  blk::leader([&] {
    INST_t* r = claim_slot(isl, t);
    r->energy = sh.state.best_energy;
    const int64_t tts =
        sh.found_ns - static_cast<int64_t>(vexa_sys::load_volatile(kernel_start(*state)));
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
  answer(t);
}

// Leader only: the device clock's reading at which searches end, the time left at the launch
// counted from the kernel's start.
__device__ int64_t search_deadline(DeviceState* state) {
  const int64_t left = vexa_sys::load_volatile(time_left(*state));
  if (left <= 0) return INT64_MAX;
  const int64_t start = static_cast<int64_t>(vexa_sys::load_volatile(kernel_start(*state)));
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
    isl = island_of(table, R, *device_state, j);
    const uint64_t now = static_cast<uint64_t>(vexa_sys::clock_ns()) | 1u;
    vexa_sys::atomic_cas(kernel_start(*device_state), uint64_t{0}, now);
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
