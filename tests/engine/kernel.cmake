# The search kernel, compiled for two bands and driven through the launch seam by a test that
# plays the host. CPU device only (the CUDA build cannot run here).
if(NOT VEXA_DEVICE STREQUAL "cuda")
  foreach(n 64 1024)
    vexa_band_kernel(${n})
    vexa_add_test(kernel_${n}
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel_protocol_test.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/kernel_search_test.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/kernel_sparse_test.cpp
                          $<TARGET_OBJECTS:vexa_kernel_${n}>
                  LIBS cpudev DEFS VEXA_BAND_N=${n})
  endforeach()
endif()
