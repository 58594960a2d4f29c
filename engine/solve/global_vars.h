// GLOBAL_VARS: the whole state of the solve running on a band, reached by every thread of the
// solve through the band global gv. qubo_solver constructs it at the start of a solve and
// deletes it at the end; one solve runs on a band at a time.
//
// Threads: the six fields that change while threads run (status, killed, the two factors and
// the two cycle counts) are atomic; every other field is written only while no other thread
// of the solve runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cuda_runtime.h>

#include "engine/band.h"
#include "engine/records/inst.h"
#include "engine/records/wmat.h"
#include "frontend/vexa_records.h"

namespace BAND_NS {

struct ISLAND;
struct ALLISLAND;
struct TRANS_COUNT;
struct RestartSchedule;
struct DEV_THREADS;

struct GLOBAL_VARS {
  vexa::Sol::Impl* out;                // the caller's result record, not owned
  const vexa::Model::Impl* model;      // not owned
  const vexa::Param::Impl* param;      // not owned
  const vexa::Sol::Impl* start;        // not owned; null = no start solution
  std::atomic<int32_t> status{0};      // 0 running, 1 stop requested, -1 arithmetic overflow
  std::atomic<bool> killed{false};     // set by a callback kill request
  WMAT* wmat = nullptr;                // page-locked host matrix of the solve
  bool owns_wmat = false;              // true: this record frees wmat
  cudaDeviceProp prop{};               // the last GPU surveyed
  int32_t n;                           // the model's number of variables
  int32_t gpus = 0;                    // 0 = all (replaced by available_gpus after set_param)
  int32_t available_gpus = 0;
  int32_t blocks_per_sm = 0;
  int32_t blocks_per_gpu = 0;
  int32_t ring_slots = 0;              // 4 * blocks_per_island
  int32_t ring_count_start = 0;        // test hook: the islands' first hand-out and result
                                       // counts (and the kernel's), 0 .. ring period - 1
  int32_t blocks_per_island = 0;       // 0 = computed
  int32_t pool_size = 100;
  int64_t trial_limit = 0;             // 0 = unlimited
  int32_t islands_per_gpu = 0;         // 0 = computed
  int32_t islands = 0;
  std::atomic<float> annealing_factor{0.2f};
  std::atomic<float> batch_factor{1.0f};
  std::atomic<int32_t> batch_cycles{0};
  std::atomic<int32_t> annealing_cycles{0};
  int32_t energy_width = 0;            // progress-line width of energies
  int64_t target_energy = INT64_MIN;   // INT64_MIN (and 0) = no target
  int8_t fix_algorithm = -1;           // -1 = free choice
  int8_t fix_instance = -1;            // -1 = free choice
  int16_t verbose = 0;
  uint32_t time_limit = 0;             // seconds; 0 = none
  int32_t init_and_draws = 0;
  int32_t cross_draws = 1;
  bool inst_flag = false;
  int32_t default_carveout = 0;        // percent; 0 = leave the kernel attribute alone
  int32_t restart_excluded = 0;
  int32_t restart_islands = 0;
  int32_t best_priority = 0;
  int32_t solution_proximity = -1;     // negative: n/100 after set_param
  bool log = false;
  float restart_t0 = 1.0f;             // seconds
  float restart_b = 2.0f;
  float restart_nobest = 0.25f;
  int32_t inst_zero = 3;
  int32_t inst_one = 3;
  std::vector<uint64_t> seeds;         // one per device thread, GPU-major
  std::vector<INST_t*> device_tables;  // per GPU; the tables are the device threads'
  std::unique_ptr<ALLISLAND> allisland;
  std::unique_ptr<TRANS_COUNT> trans_count;
  std::unique_ptr<RestartSchedule> restart_schedule;
  DEV_THREADS* dev_threads = nullptr;  // not owned
  vexa::Callback* callback = nullptr;  // not owned

  // Serialises the user's handler calls and the request handling after each.
  static std::mutex callback_mutex;

  // Stores the lent records and takes the cached host matrix when the prepared-matrix cache
  // holds this model; otherwise allocates page-locked memory ("Insufficient Host memory." on
  // failure) and converts the model. Call with no other thread of the solve running.
  GLOBAL_VARS(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
              const vexa::Param::Impl& param, const vexa::Sol::Impl* start);
  // Frees an owned matrix, then the restart schedule, the counters and the islands.
  ~GLOBAL_VARS();
  GLOBAL_VARS(const GLOBAL_VARS&) = delete;
  GLOBAL_VARS& operator=(const GLOBAL_VARS&) = delete;

  // Writes the overall best with its attributes and the engine's environment into out.
  void get_sol(vexa::Sol::Impl& out, bool final);
  // The engine's side of the callback protocol for one event.
  void callback_func(const std::string& event, ISLAND& island);
};

// The running solve's state; null outside a solve.
extern GLOBAL_VARS* gv;

}  // namespace BAND_NS
