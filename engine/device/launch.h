// The launch seam: the only way host code reaches the band's search kernel. The kernel's own
// translation unit (zor.cu, compiled by nvcc in the CUDA build and by g++ in the CPU build)
// defines these plain host functions; no other source names the kernel or its constant.
#pragma once

#include <cuda_runtime.h>

#include "engine/band.h"
#include "engine/records/device_state.h"
#include "engine/records/gpu_params.h"
#include "engine/records/inst.h"
#include "engine/records/wmat.h"

namespace BAND_NS {

// Launches the search kernel ZOR on stream with grid (blocks, 1, 1) and block (T, 1, 1), no
// dynamic shared memory, with the kernel's eight arguments. Returns the launch's own result
// (the kernel runs on until its blocks take their stop records or see the kill byte).
cudaError_t launch_search(cudaStream_t stream, unsigned int blocks, unsigned int gpu,
                          unsigned long* device_seeds, WMAT* w, unsigned int R,
                          unsigned char islands_per_gpu, INST_t* table, int* spare,
                          DeviceState* device_state);

// Resident blocks of ZOR per multiprocessor of the current device at T threads per block.
cudaError_t search_occupancy(int* blocks_per_sm);

// Sets the preferred shared-memory carve-out (percent) of ZOR.
cudaError_t search_set_carveout(int percent);

// Copies the solve's GPU_PARAMS into the device constant device_gp of the current device.
cudaError_t upload_search_params(const GPU_PARAMS& gp);

}  // namespace BAND_NS
