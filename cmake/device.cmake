# The device seam of the build: vexa_device is what engine code links for <cuda_runtime.h>.
# CPU build (default): the CPU device of cpudev/, whose header comes first on the include path.
# CUDA build (-DVEXA_DEVICE=cuda): the toolkit's runtime; the kernels are compiled by nvcc.
if(VEXA_DEVICE STREQUAL "cuda")
  enable_language(CUDA)
  find_package(CUDAToolkit REQUIRED)
  add_library(vexa_device INTERFACE)
  target_link_libraries(vexa_device INTERFACE CUDA::cudart)
else()
  # cpudev/CMakeLists.txt defines the library `cpudev`; vexa_device forwards to it.
  add_library(vexa_device INTERFACE)
  target_link_libraries(vexa_device INTERFACE cpudev)
  set(VEXA_CPU_DEVICE_FLAGS "" CACHE STRING "Extra flags for device code in the CPU build")
endif()
