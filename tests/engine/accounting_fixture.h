// A solve's state for the result record, the callback protocol, the accounting and the final
// table: islands with a send ring in device memory, the device parameters, one device-thread
// record whose kill byte can be read back, and a callback that records its events.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/params/params.h"
#include "engine/records/device_state.h"
#include "engine/solve/dev_threads.h"
#include "solve_state_fixture.h"
#include "tests/common/line_match.h"

namespace BAND_NS {

// Records every event; `on` lets a test post requests from inside the handler.
class RecordingCallback : public vexa::Callback {
 public:
  void callback(const std::string& event) override {
    events.push_back(event);
    if (on) on(*this, event);
  }
  std::vector<std::string> events;
  std::function<void(RecordingCallback&, const std::string&)> on;
};

class ResultsState : public SolveState {
 protected:
  void SetUp() override {
    SolveState::SetUp();
    host_gp = new GPU_PARAMS();
    std::strcpy(gv->prop.name, "cpudev test GPU");
    gv->prop.multiProcessorCount = 4;
    gv->prop.maxThreadsPerMultiProcessor = 1024;
    gv->restart_t0 = 0;  // no countdown unless a test asks for it
  }
  void TearDown() override {
    for (INST_t* ring : rings) cudaFree(ring);
    for (DeviceState* state : states) cudaFree(state);
    dev.reset();
    delete host_gp;
    host_gp = nullptr;
    SolveState::TearDown();
  }

  // `islands` islands of one block each on `gpus` GPUs, each with a send ring of R slots,
  // and the device-thread group with one device state per GPU.
  void makeSolve(int islands, int gpus = 1) {
    makeIslands(islands, 1);
    gv->gpus = gpus;
    gv->islands_per_gpu = islands / gpus;
    for (auto& island : gv->allisland->islands) {
      void* ring = nullptr;
      ASSERT_EQ(cudaMalloc(&ring, sizeof(INST_t) * gv->ring_slots), cudaSuccess);
      ASSERT_EQ(cudaMemset(ring, 0, sizeof(INST_t) * gv->ring_slots), cudaSuccess);
      rings.push_back(static_cast<INST_t*>(ring));
      island->ring.send = static_cast<INST_t*>(ring);
    }
    dev = std::make_unique<DEV_THREADS>(gpus);
    for (auto& thread : dev->threads) {
      void* state = nullptr;
      ASSERT_EQ(cudaMalloc(&state, sizeof(DeviceState)), cudaSuccess);
      ASSERT_EQ(cudaMemset(state, 0, sizeof(DeviceState)), cudaSuccess);
      states.push_back(static_cast<DeviceState*>(state));
      thread.device_state = static_cast<DeviceState*>(state);
    }
    gv->dev_threads = dev.get();
  }

  ISLAND& island(int k) { return *gv->allisland->islands[k]; }
  INST_t& best() { return *gv->allisland->best; }

  // The record in send slot `slot` of island k.
  INST_t sent_record(int k, int slot) {
    INST_t r;
    EXPECT_EQ(cudaMemcpy(&r, rings[k] + slot, sizeof r, cudaMemcpyDeviceToHost), cudaSuccess);
    return r;
  }

  uint8_t kill_byte(int gpu) {
    DeviceState s;
    EXPECT_EQ(cudaMemcpy(&s, states[gpu], sizeof s, cudaMemcpyDeviceToHost), cudaSuccess);
    return s.kill;
  }

  void attach(RecordingCallback& callback) { gv->callback = &callback; }

  std::unique_ptr<DEV_THREADS> dev;
  std::vector<INST_t*> rings;
  std::vector<DeviceState*> states;
};

// A result record as the device would return it.
inline INST_t result_record(int64_t energy, int instance = 2, int algorithm = 1,
                            uint16_t generation = 0) {
  INST_t r = default_record();
  r.energy = energy;
  r.instance = static_cast<int8_t>(instance);
  r.algorithm = static_cast<int8_t>(algorithm);
  r.generation = generation;
  r.tts = 1500000000;
  r.sequence = 1;
  return r;
}

// Standard error of f, split into lines (each without its newline).
inline std::vector<std::string> stderr_lines(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  const std::string text = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    lines.push_back(text.substr(from, nl - from));
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

using vexa_test::matches;

}  // namespace BAND_NS
