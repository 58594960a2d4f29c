// The survey of the rows that the kernel's entry runs before the first hand-out: it builds the
// index of sparse rows (sparse_rows.cuh) when the matrix is sparse enough, and tells whether
// the int32 gains can overflow at all.
//
// Set-up, by whichever blocks of the grid run (on a GPU only part of the grid may be resident;
// blocks that start later find the work done): the first block to get there allocates the
// record below and publishes it in the device state (row_index_word). The blocks claim rows
// through its counters and survey them (nonzeros, whether the row's absolute weights could
// overflow a gain, and where the device keeps gain buckets the least and greatest gain the
// row's position can take); the block that surveys the last row sums the counts into start[],
// chooses the layout (layout_for, search_parts.cuh) and allocates the entries; the blocks then
// claim rows again and fill them. Each block waits only for a count that the running blocks
// complete. Only the first n rows are read. The last block to end frees the record.
#pragma once

#include <cstdint>

#include "block.cuh"
#include "engine/band.h"
#include "engine/records/device_state.h"
#include "engine/records/wmat.h"
#include "search_parts.cuh"
#include "sparse_rows.cuh"
#include "sys.cuh"

namespace BAND_NS {

// The GPU's set-up record, in the device heap; counters and flags change atomically.
struct RowIndex {
  int32_t survey_next;  // rows claimed for the survey
  int32_t survey_done;  // rows surveyed
  int32_t fill_next;    // rows claimed for filling
  int32_t fill_done;    // rows filled
  int32_t ended;        // blocks that have ended
  int32_t wide;         // 1 once a row's absolute weights sum beyond INT32_MAX
  int32_t stage;        // SURVEY, FILL, READY
  int32_t layout;       // RowLayout, set with stage FILL
  int32_t sparse;       // 1: sparse_enough (set with stage FILL)
  int32_t thin;         // 1: sparse, at most THIN nonzeros per row (set with stage FILL)
  int32_t n;
  // CPU: bounds of every gain of the first n positions, from the survey (atomic).
  int64_t gain_lo;
  int64_t gain_hi;
  uint32_t* start;      // n + 1: row counts during the survey, then offsets
  void* entries;        // val (nonzeros int32), then col (nonzeros uint16)
};

constexpr int32_t SURVEY = 0, FILL = 1, READY = 2;  // RowIndex::stage

// row_index_word before it holds the record: 0 at the launch, CREATING while the first block
// allocates it, NO_INDEX when the heap could not hold it (every block then reads dense rows
// and checks every gain update for overflow).
constexpr uint64_t CREATING = 1, NO_INDEX = 2;

constexpr int ROWS_PER_CLAIM = 8;

namespace detail {

__device__ __forceinline__ bool kill_set(const DeviceState* state) {
  return vexa_sys::load_volatile(&state->kill) != 0;
}

// Leader only: waits until *word is at least `least`; false when the kill byte ended the wait.
__device__ __forceinline__ bool wait_for(const int32_t* word, int32_t least,
                                         const DeviceState* state) {
  for (unsigned polls = 0; vexa_sys::load_volatile(word) < least; ++polls) {
    if (kill_set(state)) return false;
    vexa_sys::polite_wait(polls);
  }
  return true;
}

// Leader only: the record (or NO_INDEX), allocated by the first block to get here.
__device__ __forceinline__ uint64_t record_word(const WMAT& w, DeviceState* state) {
  if (vexa_sys::atomic_cas(row_index_word(*state), uint64_t{0}, CREATING) == 0) {
    const size_t bytes = sizeof(RowIndex) + sizeof(uint32_t) * (static_cast<size_t>(w.n) + 1);
    RowIndex* r = static_cast<RowIndex*>(vexa_sys::heap_alloc(bytes));
    if (r != nullptr) {
      *r = RowIndex{};
      r->n = w.n;
      r->start = reinterpret_cast<uint32_t*>(r + 1);
      r->start[0] = 0;
      r->gain_lo = INT64_MAX;
      r->gain_hi = INT64_MIN;
      if (w.n == 0) r->stage = READY;  // nothing to index: dense
    }
    vexa_sys::fence_system();
    vexa_sys::store_volatile(row_index_word(*state),
                             r ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r)) : NO_INDEX);
  }
  uint64_t word;
  for (unsigned polls = 0; (word = vexa_sys::load_volatile(row_index_word(*state))) == CREATING;
       ++polls)
    vexa_sys::polite_wait(polls);  // the creating block is running and never waits itself
  vexa_sys::fence_system();
  return word;
}

// Rows claimed by the leader, shared with the block: the first of ROWS_PER_CLAIM rows.
__device__ __forceinline__ int claim(int32_t* next, const DeviceState* state) {
  VEXA_SHARED(int32_t, first);
  blk::leader([&] { first = kill_set(state) ? INT32_MAX : vexa_sys::atomic_add(next, ROWS_PER_CLAIM); });
  return first;
}

// Leader only: lowers (raises, when !lower) the int64 in *bound to v unless it is already there.
__device__ __forceinline__ void fold_bound(int64_t* bound, int64_t v, bool lower) {
  uint64_t* word = reinterpret_cast<uint64_t*>(bound);
  uint64_t seen = vexa_sys::load_volatile(word);
  while (lower ? v < static_cast<int64_t>(seen) : v > static_cast<int64_t>(seen)) {
    const uint64_t was = vexa_sys::atomic_cas(word, seen, static_cast<uint64_t>(v));
    if (was == seen) return;
    seen = was;
  }
}

// Leader only, CPU: folds the bounds of row r's gains into the record. The gain is
// (1 - 2 x_r)(W(r, r) + h) with h between the sums of the row's negative and its positive
// off-diagonal weights; magnitude and total are the sums of the whole row's absolute and
// signed weights.
__device__ __forceinline__ void fold_gain_bounds(RowIndex& x, int64_t diag, int64_t magnitude,
                                                 int64_t total) {
  const int64_t positive = (magnitude + total) / 2 - (diag > 0 ? diag : 0);
  const int64_t negative = (total - magnitude) / 2 - (diag < 0 ? diag : 0);
  const int64_t high = diag + positive, low = diag + negative;
  fold_bound(&x.gain_lo, low < -high ? low : -high, true);
  fold_bound(&x.gain_hi, high > -low ? high : -low, false);
}

// Counts row r's off-diagonal nonzeros into start[r + 1] and flags a row whose absolute
// weights sum beyond INT32_MAX (such a row can take a gain out of the int32 range); where the
// device keeps gain buckets (SURVEYS_GAINS), also bounds the row's gains.
__device__ __forceinline__ void survey_row(const WMAT& w, RowIndex& x, int r) {
  const int32_t* row = w.w + static_cast<size_t>(N) * r;
  int64_t magnitude = 0, nonzero = 0, total = 0;
  blk::for_positions([&](int q, int) VEXA_INLINE {
    const int64_t v = row[q];
    magnitude += v < 0 ? -v : v;
    nonzero += v != 0;
    if constexpr (SURVEYS_GAINS) total += v;
  });
  magnitude = blk::sum(magnitude);
  const int64_t diag = w.d[perm(r)];
  nonzero = blk::sum(nonzero) - (diag != 0);
  blk::leader([&] {
    x.start[r + 1] = static_cast<uint32_t>(nonzero);
    if (magnitude > INT32_MAX) vexa_sys::store_volatile(&x.wide, 1);
    if constexpr (SURVEYS_GAINS) fold_gain_bounds(x, diag, magnitude, total);
  });
}

// Whether the gain buckets can hold every gain: few values, all of them int32.
__device__ __forceinline__ bool buckets_hold(const RowIndex& x) {
  return SURVEYS_GAINS && !x.wide && x.gain_lo <= x.gain_hi &&
         x.gain_hi - x.gain_lo < BUCKETED_GAINS;
}

// Leader of the block that surveyed the last row: offsets, layout and entries, then the stage.
__device__ __forceinline__ void decide(RowIndex& x) {
  vexa_sys::fence_system();
  for (int k = 0; k < x.n; ++k) x.start[k + 1] += x.start[k];
  const int64_t nonzeros = x.start[x.n];
  RowLayout layout = layout_for(x.n, nonzeros);
  x.sparse = sparse_enough(x.n, nonzeros);
  x.thin = x.sparse && nonzeros <= THIN * x.n;
  if (layout != DENSE) {
    const size_t count = static_cast<size_t>(nonzeros) + 1;  // never an empty request
    x.entries = vexa_sys::heap_alloc(count * (sizeof(int32_t) + sizeof(uint16_t)));
    if (x.entries == nullptr) layout = DENSE;
  }
  if (layout == SPARSE_CHUNKS && buckets_hold(x)) layout = SPARSE_BUCKETS;
  x.layout = layout;
  vexa_sys::fence_system();
  vexa_sys::store_volatile(&x.stage, layout == DENSE ? READY : FILL);
}

__device__ __forceinline__ int32_t* values(const RowIndex& x) {
  return static_cast<int32_t*>(x.entries);
}
__device__ __forceinline__ uint16_t* columns(const RowIndex& x) {
  return reinterpret_cast<uint16_t*>(values(x) + x.start[x.n] + 1);
}

__device__ __forceinline__ void fill_row(const WMAT& w, const RowIndex& x, int r) {
  const int32_t* row = w.w + static_cast<size_t>(N) * r;
  const int self = perm(r);
  int32_t* val = values(x) + x.start[r];
  uint16_t* col = columns(x) + x.start[r];
  blk::compact([&](int q) { return q != self && row[q] != 0; },
               [&](int q, int slot) {
                 val[slot] = row[q];
                 col[slot] = static_cast<uint16_t>(q);
               });
}

// Claims rows until none is left, doing `work` on each, and adds them to *done; the block
// whose rows complete the n rows runs last().
template <class Work, class Last>
__device__ __forceinline__ void claim_rows(RowIndex& x, int32_t* next, int32_t* done,
                                           const DeviceState* state, Work work, Last last) {
  for (;;) {
    const int first = claim(next, state);
    if (first >= x.n) return;
    const int end = first + ROWS_PER_CLAIM < x.n ? first + ROWS_PER_CLAIM : x.n;
    for (int r = first; r < end; ++r) work(r);
    blk::leader([&] {
      vexa_sys::fence_system();
      if (vexa_sys::atomic_add(done, end - first) + (end - first) == x.n) last();
    });
  }
}

}  // namespace detail

// Every block of the grid calls this once before its first hand-out: takes part in the set-up
// and fills view (block-shared) once it is done. Returns false when the kill byte ended the
// wait (view is then meaningless).
__device__ __forceinline__ bool prepare_rows(const WMAT& w, DeviceState* state, SparseRows& view) {
  VEXA_SHARED(uint64_t, word);
  VEXA_SHARED(bool, stopped);
  blk::leader([&] {
    word = detail::record_word(w, state);
    stopped = false;
    if (word == NO_INDEX)
      view = SparseRows{DENSE, false, false, true, 0, 0, nullptr, nullptr, nullptr};
  });
  if (word == NO_INDEX) return true;
  RowIndex& x = *reinterpret_cast<RowIndex*>(static_cast<uintptr_t>(word));
  detail::claim_rows(x, &x.survey_next, &x.survey_done, state,
                     [&](int r) { detail::survey_row(w, x, r); }, [&] { detail::decide(x); });
  VEXA_SHARED(int32_t, layout);
  blk::leader([&] {
    stopped = !detail::wait_for(&x.stage, FILL, state);
    layout = stopped ? DENSE : vexa_sys::load_volatile(&x.layout);  // set with stage FILL
  });
  if (!stopped && layout != DENSE) {
    detail::claim_rows(x, &x.fill_next, &x.fill_done, state,
                       [&](int r) { detail::fill_row(w, x, r); },
                       [&] { vexa_sys::store_volatile(&x.stage, READY); });
    blk::leader([&] { stopped = !detail::wait_for(&x.stage, READY, state); });
  }
  if (stopped) return false;  // the record may still be in the making: leave it unread
  blk::leader([&] {
    vexa_sys::fence_system();
    const bool sparse = layout != DENSE;
    const bool buckets = layout == SPARSE_BUCKETS;
    view = SparseRows{static_cast<RowLayout>(layout), vexa_sys::load_volatile(&x.sparse) != 0,
                      vexa_sys::load_volatile(&x.thin) != 0,
                      vexa_sys::load_volatile(&x.wide) != 0,
                      buckets ? static_cast<int32_t>(x.gain_lo) : 0,
                      buckets ? static_cast<int32_t>(x.gain_hi - x.gain_lo + 1) : 0,
                      sparse ? x.start : nullptr, sparse ? detail::columns(x) : nullptr,
                      sparse ? detail::values(x) : nullptr};
  });
  return true;
}

// Every block that called prepare_rows calls this once as it ends; `blocks` is how many do.
// The last one frees the index.
__device__ __forceinline__ void release_rows(DeviceState* state, int blocks) {
  blk::leader([&] {
    const uint64_t word = vexa_sys::load_volatile(row_index_word(*state));
    if (word == NO_INDEX) return;
    RowIndex* x = reinterpret_cast<RowIndex*>(static_cast<uintptr_t>(word));
    vexa_sys::fence_system();
    if (vexa_sys::atomic_add(&x->ended, 1) + 1 != blocks) return;
    vexa_sys::fence_system();
    vexa_sys::heap_free(x->entries);
    vexa_sys::heap_free(x);
  });
}

}  // namespace BAND_NS
