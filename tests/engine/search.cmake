# The host side of the search: pool, islands and rings, and the island loop against the
# band's kernel on the CPU device. Each program links one band's solver and kernel objects
# with the registry (their start-up registers the band) and libvexa.
if(NOT VEXA_DEVICE STREQUAL "cuda" AND EXISTS ${PROJECT_SOURCE_DIR}/engine/device/zor.cu)
  set(search_band 1024)
  vexa_band_host(${search_band})
  vexa_band_kernel(${search_band})
  set(search_libs vexa_band_${search_band} vexa_kernel_${search_band} vexa cpudev)
  set(search_registry ${PROJECT_SOURCE_DIR}/engine/multi/qubo_multi.cpp)
  foreach(part pool island geometry script loop)
    vexa_add_test(search_${part}_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_${part}_test.cpp ${search_registry}
      LIBS ${search_libs})
  endforeach()
endif()
