# Solves on a CPU device that holds only part of the grid resident, and a launch that fails on
# one GPU: the band of 1024 (4 blocks per multiprocessor by the grid rule) with its kernel.
if(NOT VEXA_DEVICE STREQUAL "cuda" AND EXISTS ${PROJECT_SOURCE_DIR}/engine/device/zor.cu)
  set(residency_band 1024)
  vexa_band_host(${residency_band})
  vexa_band_kernel(${residency_band})
  foreach(part residency launch_failure)
    vexa_add_test(${part}_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${part}_test.cpp
              ${PROJECT_SOURCE_DIR}/engine/multi/qubo_multi.cpp
      LIBS vexa_band_${residency_band} vexa_kernel_${residency_band} vexa cpudev)
  endforeach()
endif()
