// The body of one solve: GPU survey, island geometry, seeds, islands and the four joined
// phases of device and island threads.
#include "engine/solve/main_program.h"

#include <cstring>
#include <random>

#include "engine/band/messages.h"
#include "engine/device/launch.h"
#include "engine/islands/island.h"
#include "engine/islands/schedule.h"
#include "engine/islands/trans_count.h"
#include "engine/records/names.h"
#include "engine/solve/dev_threads.h"
#include "engine/solve/global_vars.h"
#include "engine/solve/host_threads.h"
#include "engine/solve/solve_limits.h"

namespace BAND_NS {

namespace {

void survey_gpus() {
  for (int i = 0; i < gv->gpus; ++i) {
    cudaDeviceProp& p = gv->prop;
    CUDA_CHECK(cudaGetDeviceProperties(&p, i));
    int occupancy = 0;
    CUDA_CHECK(search_occupancy(&occupancy));
    gv->blocks_per_sm = occupancy;
    int khz = 0;
    if (cudaDeviceGetAttribute(&khz, cudaDevAttrClockRate, i) != cudaSuccess) khz = 0;
    write_stderr1("[GPU %2d] %s: %3.2fGHz CC%1d.%1d %3.2fGB, %dSMs, %dThs/SM %4.2fKB/SM %d MaxBlock\n",
                  i, p.name, static_cast<double>(static_cast<float>(khz) / 1e6f), p.major, p.minor,
                  static_cast<double>(p.totalGlobalMem) / 1e9, p.multiProcessorCount,
                  p.maxThreadsPerMultiProcessor,
                  static_cast<double>(static_cast<float>(p.sharedMemPerMultiprocessor)) / 1000.0,
                  gv->blocks_per_sm);
  }
}

void copy_start_into_best() {
  if (gv->start == nullptr) return;
  INST_t& best = *gv->allisland->best;
  const int words = gv->start->words < WORDS ? gv->start->words : WORDS;
  std::memcpy(best.bits, gv->start->bits.get(), sizeof(uint64_t) * words);
  best.instance = OUTSIDE_INSTANCE;
  best.algorithm = OUTSIDE_ALGORITHM;
  best.island = -1;
  best.tts = -1000000000;
}

}  // namespace

void set_island_geometry() {
  gv->blocks_per_sm = gv->prop.maxThreadsPerMultiProcessor / T;
  gv->blocks_per_gpu = gv->blocks_per_sm * gv->prop.multiProcessorCount;
  if (gv->islands_per_gpu == 0) {
    const int spread = (5 + gv->gpus - 1) / gv->gpus;
    gv->islands_per_gpu =
        gv->gpus > 5 ? 1 : (spread < gv->blocks_per_gpu ? spread : gv->blocks_per_gpu);
  }
  gv->islands = gv->gpus * gv->islands_per_gpu;
  if (gv->blocks_per_island == 0)
    gv->blocks_per_island = (gv->blocks_per_gpu + gv->islands_per_gpu - 1) / gv->islands_per_gpu;
  check_solve_limits(*gv);
  gv->ring_slots = 4 * gv->blocks_per_island;
  if (gv->restart_excluded > gv->islands) gv->restart_excluded = gv->islands;
  gv->restart_islands = gv->islands - gv->restart_excluded;
}

void make_seeds() {
  std::mt19937_64 mt(time4random());
  const size_t count = static_cast<size_t>(gv->gpus) * gv->islands_per_gpu *
                       gv->blocks_per_island * T;
  gv->seeds.clear();
  gv->seeds.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t s = time4random() + mt();
    gv->seeds.push_back(s | 0x8000000000000001ull);
  }
}

namespace {

// How far the phases of a search have come, for the clean-up after an exception.
enum class SearchStage { SetUp, Kernel, Destruct };

// The four joined phases, the "init" event between the second and the third.
void run_phases(DEV_THREADS& dev, HOST_THREADS& host, SearchStage& stage) {
  dev.init();
  host.init();
  dev.join();
  host.join();

  dev.copy();
  host.set();
  dev.join();
  host.join();

  gv->restart_schedule.reset();
  gv->restart_schedule = std::make_unique<RestartSchedule>(gv->time_limit, gv->restart_t0,
                                                           gv->restart_b, gv->restart_nobest);
  gv->callback_func("init", *gv->allisland->islands[0]);

  stage = SearchStage::Kernel;
  dev.kernel();
  host.main();
  dev.join();
  host.join();

  stage = SearchStage::Destruct;
  dev.destruct();
  dev.join();
}

// After an exception: the kernel ends (kill byte), every thread started is joined, and the
// device threads free what they allocated, giving the matrix copies back to the cache. Later
// exceptions of the clean-up are dropped: the first one is the one the caller gets.
void abandon_search(DEV_THREADS& dev, HOST_THREADS& host, SearchStage stage) {
  auto join_dropping_errors = [](auto& group) {
    try {
      group.join();
    } catch (...) {
    }
  };
  gv->killed = true;
  if (stage == SearchStage::Kernel) dev.kill();
  join_dropping_errors(dev);
  join_dropping_errors(host);
  if (stage == SearchStage::Destruct) return;
  dev.destruct();
  join_dropping_errors(dev);
}

// gv->dev_threads names the group only while it exists.
class DevThreadsLink {
 public:
  explicit DevThreadsLink(DEV_THREADS& dev) { gv->dev_threads = &dev; }
  ~DevThreadsLink() { gv->dev_threads = nullptr; }
  DevThreadsLink(const DevThreadsLink&) = delete;
  DevThreadsLink& operator=(const DevThreadsLink&) = delete;
};

}  // namespace

void main_program() {
  survey_gpus();
  set_island_geometry();
  make_seeds();
  gv->device_tables.assign(gv->gpus, nullptr);
  gv->trans_count = std::make_unique<TRANS_COUNT>();
  gv->allisland.reset();
  gv->allisland = std::make_unique<ALLISLAND>(gv->islands);
  copy_start_into_best();

  DEV_THREADS dev(gv->gpus);
  HOST_THREADS host(gv->islands);
  const DevThreadsLink link(dev);
  SearchStage stage = SearchStage::SetUp;
  try {
    run_phases(dev, host, stage);
  } catch (...) {
    abandon_search(dev, host, stage);
    throw;
  }

  if (gv->status == -1)
    error_exit("Arithmetic overflow detected.\nThe values in the QUBO instance must be reduced "
               "or select 64-bit precision to avoid it.\n");
  gv->allisland->print();
  gv->get_sol(*gv->out, true);
}

}  // namespace BAND_NS
