// Internal: the configured device set, read from the environment.
#pragma once

#include <cstdint>

namespace cpudev {

// Most devices the layer simulates; VEXA_CPUDEV_GPUS beyond it is clamped.
constexpr int kMaxDevices = 64;

// VEXA_CPUDEV_GPUS (default 1), read at the first use or by reload_config().
int device_count();

// VEXA_CPUDEV_MEMORY bytes per device (default: the machine's physical memory).
uint64_t device_memory();

// Hardware threads of the host, at least 1.
int host_threads();

// Multiprocessors of each device: hardware threads / devices, at least 1.
int multiprocessors();

// VEXA_CPUDEV_OCCUPANCY: the most blocks resident per multiprocessor, or 0 when unset (then
// every block of a launch is resident, and the occupancy query is not capped).
int occupancy_limit();

// VEXA_CPUDEV_NO_IMAGE: the device for which no kernel image exists (its launches fail), or
// -1 when unset.
int no_image_device();

// The host processor's clock in kHz (1 GHz when the system does not tell).
int host_clock_khz();

}  // namespace cpudev
