// Stand-ins for the launch seam while the band's kernel unit is not in the tree: every call
// fails as a device without the kernel would. Linked only in that case.
#include "engine/device/launch.h"

namespace BAND_NS {

cudaError_t launch_search(cudaStream_t, unsigned int, unsigned int, unsigned long*, WMAT*,
                          unsigned int, unsigned char, INST_t*, int*, DeviceState*) {
  return cudaErrorInvalidDeviceFunction;
}
cudaError_t search_occupancy(int*) { return cudaErrorInvalidDeviceFunction; }
cudaError_t search_set_carveout(int) { return cudaErrorInvalidDeviceFunction; }
cudaError_t upload_search_params(const GPU_PARAMS&) { return cudaErrorInvalidDeviceFunction; }

}  // namespace BAND_NS
