# The prepared-matrix cache across a build-solve-destroy loop, on the band of 1024 (models of
# 200 and 1000 variables) with its kernel on the CPU device.
if(NOT VEXA_DEVICE STREQUAL "cuda" AND EXISTS ${PROJECT_SOURCE_DIR}/engine/device/zor.cu)
  vexa_band_host(1024)
  vexa_band_kernel(1024)
  vexa_add_test(cache_loop_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_loop_test.cpp
            ${PROJECT_SOURCE_DIR}/engine/multi/qubo_multi.cpp
    LIBS vexa_band_1024 vexa_kernel_1024 vexa cpudev)
endif()
