# The host side of the search: pool, islands and rings, and the island loop against the
# band's kernel on the CPU device. Each program links one band's solver and kernel objects
# with the registry (their start-up registers the band) and libvexa.
if(NOT VEXA_DEVICE STREQUAL "cuda" AND EXISTS ${PROJECT_SOURCE_DIR}/engine/device/zor.cu)
  set(island_search_band 1024)
  vexa_band_host(${island_search_band})
  vexa_band_kernel(${island_search_band})
  set(island_search_libs vexa_band_${island_search_band} vexa_kernel_${island_search_band} vexa cpudev)
  set(island_search_registry ${PROJECT_SOURCE_DIR}/engine/multi/qubo_multi.cpp)
  foreach(part pool island geometry solve_limits scripted_device island_loop)
    vexa_add_test(${part}_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${part}_test.cpp ${island_search_registry}
      LIBS ${island_search_libs})
  endforeach()
endif()
