# The search kernel, compiled per band and driven through the launch seam by a test that plays
# the host: bands 64 and 1024 on the CPU device; in the SIMT build (its GPU branch) also 12288
# (the first band whose gains sit partly in shared memory) and 16384. The CUDA build cannot
# run here.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  set(kernel_bands 64 1024)
  set(kernel_sources ${CMAKE_CURRENT_LIST_DIR}/kernel_protocol_test.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/kernel_search_test.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/kernel_sparse_test.cpp)
  if(VEXA_DEVICE STREQUAL "cpu")  # the CPU's own move choice
    list(APPEND kernel_sources ${CMAKE_CURRENT_LIST_DIR}/gain_buckets_test.cpp)
  endif()
  if(VEXA_DEVICE STREQUAL "simt")
    list(APPEND kernel_bands 12288 16384)
    list(APPEND kernel_sources ${CMAKE_CURRENT_LIST_DIR}/kernel_fiber_stack_test.cpp)
  endif()
  foreach(n ${kernel_bands})
    vexa_band_kernel(${n})
    vexa_add_test(kernel_${n}
                  SOURCES ${kernel_sources} $<TARGET_OBJECTS:vexa_kernel_${n}>
                  LIBS cpudev DEFS VEXA_BAND_N=${n})
    vexa_cpu_device_code(kernel_${n})  # in the SIMT build, VEXA_SIMT: the slow device's sizes
    vexa_simt_tests(kernel_${n})
  endforeach()
endif()
