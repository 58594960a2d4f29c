// DeviceSession: the band's prepared-matrix cache. It keeps the weight matrix of the last
// model the band saw across calls: one page-locked host copy and one device copy per GPU.
//
// Key: the model record's address and set_count (ModelKey). A record destroyed and a new one
// created at its address can reach the same count, so before the cache serves its matrix to a
// prepare or solve it also compares the host copy with the record's weights, exactly
// (release_session_if_stale): a matrix that differs from the record's is never reused.
//
// Threads: every field is read and written under device_session_mtx. A running solve uses the
// borrowed host copy and its device copies without the lock; the band's call lock keeps its
// prepare, solve and release calls from overlapping.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/band.h"
#include "engine/records/wmat.h"
#include "frontend/vexa_records.h"

namespace BAND_NS {

// The cache's key of a model record: its address and its change counter.
struct ModelKey {
  const vexa::Model::Impl* model = nullptr;
  int64_t set_count = 0;

  static ModelKey of(const vexa::Model::Impl& model) { return {&model, model.set_count}; }
};

struct DeviceSession {
  const vexa::Model::Impl* model = nullptr;  // null = nothing cached
  int64_t set_count = 0;
  WMAT* wmat = nullptr;        // page-locked host copy, owned; null = none
  std::vector<WMAT*> device;   // device copy per GPU ordinal, owned; null entry = none

  DeviceSession() = default;
  // At process exit: frees only the list storage, makes no runtime call, frees no copy.
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // True when the cache is keyed to this address and count (under the lock). Whether the
  // weights still match is release_session_if_stale's check.
  bool holds(const ModelKey& key) const;
};

// The band's cache, defined with the band's start-up.
extern DeviceSession device_session;
extern std::mutex device_session_mtx;

// The band's prepare entry: builds the host copy and the device copies of the first "gpus"
// devices (all when absent or below 1) into the cache. A "gpus" value that std::stoi cannot
// convert throws its exception before anything changes. Errors end the process. Runs under
// the band's call lock (BandCall), as does qubo_releaser.
void qubo_preparer(const vexa::Model::Impl& model, const vexa::Param::Impl& param);
// The band's release entry: frees every copy and empties the cache; no effect when empty.
// Waits for a running solve of the band to end.
void qubo_releaser();
// Empties the cache (freeing its copies) unless it is keyed to this record and its host copy
// holds exactly the record's weights. Every prepare and solve calls it first, so the copies a
// call then borrows by key are the record's own.
void release_session_if_stale(const vexa::Model::Impl& model);
// Puts a device copy into the list at gpu, growing the list with null entries.
void store_device_copy(int gpu, WMAT* copy);
// Takes the device copy of gpu out of the list (the entry becomes null); null when none.
WMAT* take_device_copy(int gpu);
// The cached host copy when the cache is keyed to key, else null. The caller borrows it; call
// release_session_if_stale for the record first.
WMAT* borrow_host_matrix(const ModelKey& key);
// Records key as the cached model; a non-null owned_host_copy becomes the cache's host copy
// (ownership passes to the cache). Used at the end of a prepare and of a solve.
void keep_session(const ModelKey& key, WMAT* owned_host_copy);

}  // namespace BAND_NS
