# The device seam of the build: vexa_device is what engine code links for <cuda_runtime.h>.
# CPU build (default): the CPU device of cpudev/, whose header comes first on the include path.
# CUDA build (-DVEXA_DEVICE=cuda): the toolkit's runtime; the kernels are compiled by nvcc.
# SIMT build (-DVEXA_DEVICE=simt): the CPU device, with the kernel units compiled through the
# GPU branch of the device code (VEXA_SIMT), one fiber per GPU thread (cpudev/cpudev_simt.h).
#
#   vexa_cpu_device_code(target)  CPU and SIMT builds: the settings of a target whose sources
#                                 hold device code (the host processor's flags; VEXA_SIMT)
#   vexa_cpu_branch_code(target)  CPU and SIMT builds: the CPU build's settings of device code
#                                 (no VEXA_SIMT), for the SIMT build's copy of the CPU branch
#   vexa_simt_tests(target)       SIMT build: the GoogleTest tests of target once more, named
#                                 "simt.<target>.<test>" and labelled simt (`make simt` runs
#                                 `ctest -L simt`)
if(VEXA_DEVICE STREQUAL "cuda")
  # Machine code only, no PTX: every image is built ahead of time for these GPUs.
  set(VEXA_CUDA_ARCHITECTURES 75-real 80-real 86-real 89-real 90-real 120-real)
  set(CMAKE_CUDA_STANDARD 17)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  # The host side links the shared runtime through CUDA::cudart; nvcc must not add the static one.
  set(CMAKE_CUDA_RUNTIME_LIBRARY Shared)
  # The compiler test runs at the toolkit's default architecture, so that an older toolkit
  # gets to the version check below instead of failing on sm_120.
  enable_language(CUDA)
  if(CMAKE_CUDA_COMPILER_VERSION VERSION_LESS 12.8)
    message(FATAL_ERROR "The CUDA build needs CUDA 12.8 or later: the search kernel uses "
            "__maxnreg__ (CUDA 12.4) and is built for sm_120 (CUDA 12.8). Found CUDA "
            "${CMAKE_CUDA_COMPILER_VERSION} (${CMAKE_CUDA_COMPILER}).")
  endif()
  set(CMAKE_CUDA_ARCHITECTURES ${VEXA_CUDA_ARCHITECTURES})
  find_package(CUDAToolkit REQUIRED)
  add_library(vexa_device INTERFACE)
  target_link_libraries(vexa_device INTERFACE CUDA::cudart)

  # vexa_device_code(target log_name): the device-code settings of a target whose sources nvcc
  # compiles: the architectures above, at most 64 registers per thread, and the ptxas resource
  # report kept in <build>/ptxas/<log_name>.log, with the fingerprint of the compile
  # (cmake/ptxas-log.sh), for .ci/ptxas-check.sh and .ci/kernel-reports.sh.
  function(vexa_device_code target log_name)
    set(log ${CMAKE_BINARY_DIR}/ptxas/${log_name}.log)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/ptxas)
    set_target_properties(${target} PROPERTIES
        CUDA_ARCHITECTURES "${VEXA_CUDA_ARCHITECTURES}"
        CUDA_COMPILER_LAUNCHER
            "bash;${PROJECT_SOURCE_DIR}/cmake/ptxas-log.sh;${log};${PROJECT_SOURCE_DIR}")
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CUDA>:-maxrregcount=64 -Xptxas=-v -Xcompiler=-Wall,-Wextra>)
  endfunction()
else()
  # cpudev/CMakeLists.txt defines the library `cpudev`; vexa_device forwards to it.
  add_library(vexa_device INTERFACE)
  target_link_libraries(vexa_device INTERFACE cpudev)
  # The CPU build's device code runs the search loops on the host processor, which pays for
  # vector instructions: on x86-64 baseline code runs the kernel loop several times slower.
  # aarch64 gets no default (its baseline has NEON); -mcpu=native suits a build from source.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(vexa_cpu_device_default "-march=x86-64-v3")
  else()
    set(vexa_cpu_device_default "")
  endif()
  set(VEXA_CPU_DEVICE_FLAGS "${vexa_cpu_device_default}" CACHE STRING
      "Flags for device code in the CPU build (default: -march=x86-64-v3 on x86-64)")
  separate_arguments(VEXA_CPU_DEVICE_FLAGS)

  function(vexa_cpu_branch_code target)
    target_compile_options(${target} PRIVATE ${VEXA_CPU_DEVICE_FLAGS})
  endfunction()

  function(vexa_cpu_device_code target)
    vexa_cpu_branch_code(${target})
    if(VEXA_DEVICE STREQUAL "simt")
      target_compile_definitions(${target} PRIVATE VEXA_SIMT=1)
    endif()
  endfunction()

  function(vexa_simt_tests target)
    if(VEXA_DEVICE STREQUAL "simt")
      include(GoogleTest)
      gtest_discover_tests(${target} TEST_PREFIX "simt.${target}." DISCOVERY_TIMEOUT 60
                           PROPERTIES LABELS simt TIMEOUT 900)
    endif()
  endfunction()
endif()
