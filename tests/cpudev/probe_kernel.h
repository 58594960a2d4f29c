// A small kernel unit that exercises both device builds the way the engine's kernel unit does:
// a kernel, a device constant uploaded with cudaMemcpyToSymbol, the carve-out attribute, the
// occupancy query and a launch, all behind plain host functions.
#pragma once

#include <cuda_runtime.h>

// Launches the probe on stream with grid (blocks) and block (threads): thread t of block b
// writes out[b * threads + t] = b * threads + t + the uploaded offset. out must hold
// blocks * threads values of device memory.
cudaError_t probe_launch(cudaStream_t stream, unsigned int blocks, unsigned int threads,
                         unsigned int* out);

// Uploads the offset the probe adds.
cudaError_t probe_set_offset(unsigned int offset);

// Resident probe blocks per multiprocessor of the current device at threads per block.
cudaError_t probe_occupancy(int* blocks_per_sm, int threads);

// Sets the probe's preferred shared-memory carve-out (percent).
cudaError_t probe_set_carveout(int percent);
