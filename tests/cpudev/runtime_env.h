// Test fixture for a chosen device set: sets VEXA_CPUDEV_GPUS / VEXA_CPUDEV_MEMORY (and
// VEXA_CPUDEV_OCCUPANCY / VEXA_CPUDEV_NO_IMAGE), makes the CPU device re-read them, and
// restores the default set (and device 0) afterwards.
#pragma once

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cpudev/cpudev_stats.h"

class DeviceSet : public ::testing::Test {
 protected:
  void Configure(const char* gpus, const char* memory = nullptr) {
    Set("VEXA_CPUDEV_GPUS", gpus);
    Set("VEXA_CPUDEV_MEMORY", memory);
    cpudev::reload_config();
  }
  // Resident blocks per multiprocessor (nullptr: unset) and the device without a kernel image.
  void ConfigureBlocks(const char* occupancy, const char* no_image = nullptr) {
    Set("VEXA_CPUDEV_OCCUPANCY", occupancy);
    Set("VEXA_CPUDEV_NO_IMAGE", no_image);
    cpudev::reload_config();
  }
  void TearDown() override {
    Set("VEXA_CPUDEV_OCCUPANCY", nullptr);
    Set("VEXA_CPUDEV_NO_IMAGE", nullptr);
    Configure(nullptr);
    cudaSetDevice(0);
    cudaGetLastError();
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
};
