// The probe kernel unit: nvcc compiles it in the CUDA build, g++ against the CPU device
// otherwise. Only the kernel body differs between the two.
#include "probe_kernel.h"

__constant__ unsigned int probe_offset = 0;

#ifdef __CUDACC__

__global__ void probe(unsigned int* out) {
  unsigned int i = blockIdx.x * blockDim.x + threadIdx.x;
  out[i] = i + probe_offset;
}

cudaError_t probe_launch(cudaStream_t stream, unsigned int blocks, unsigned int threads,
                         unsigned int* out) {
  probe<<<blocks, threads, 0, stream>>>(out);
  return cudaGetLastError();
}

#else

// One host thread runs the whole block, so it does the work of every thread of it.
__global__ void probe(unsigned int* out) {
  const cpudev::BlockContext& ctx = cpudev::block();
  for (unsigned int t = 0; t < ctx.blockDim.x; ++t) {
    unsigned int i = ctx.blockIdx.x * ctx.blockDim.x + t;
    out[i] = i + probe_offset;
  }
}

cudaError_t probe_launch(cudaStream_t stream, unsigned int blocks, unsigned int threads,
                         unsigned int* out) {
  return cpudev::launch(stream, dim3(blocks), dim3(threads), [out] { probe(out); });
}

#endif

cudaError_t probe_set_offset(unsigned int offset) {
  return cudaMemcpyToSymbol(probe_offset, &offset, sizeof offset, 0, cudaMemcpyHostToDevice);
}

cudaError_t probe_occupancy(int* blocks_per_sm, int threads) {
  return cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(blocks_per_sm, probe, threads, 0,
                                                                0);
}

cudaError_t probe_set_carveout(int percent) {
  return cudaFuncSetAttribute(probe, cudaFuncAttributePreferredSharedMemoryCarveout, percent);
}
