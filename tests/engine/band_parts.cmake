# The band's parts that need no search: registry and entry points, messages, solution record,
# weight matrix, prepared-matrix cache, parameters and restart schedule. Internals are tested
# per band (64 and 1024) against the band's own objects on the CPU device.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  set(band_parts_dir ${CMAKE_CURRENT_LIST_DIR})
  set(band_parts_multi ${PROJECT_SOURCE_DIR}/engine/multi/qubo_multi.cpp
                       ${PROJECT_SOURCE_DIR}/engine/multi/entry_points.cpp)

  string(REPLACE ";" "," band_parts_sizes "${VEXA_ALL_BANDS}")
  vexa_add_test(registry_test SOURCES ${band_parts_dir}/registry_test.cpp
                ${band_parts_multi} LIBS vexa DEFS VEXA_ALL_BAND_SIZES=${band_parts_sizes})

  # Compile-time checks only: the build fails where a figure does not hold.
  add_library(largest_band_records OBJECT ${band_parts_dir}/largest_band_records.cpp)
  target_include_directories(largest_band_records PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(largest_band_records PRIVATE VEXA_BAND_N=16384)
  target_link_libraries(largest_band_records PRIVATE vexa_device)

  foreach(band 64 1024)
    vexa_band_host(${band})
    vexa_band_kernel(${band})
    vexa_add_test(band_parts_test_${band}
      SOURCES ${band_parts_dir}/messages_test.cpp ${band_parts_dir}/wmat_test.cpp
              ${band_parts_dir}/cache_test.cpp ${band_parts_dir}/params_test.cpp
              ${band_parts_dir}/restart_schedule_test.cpp ${band_parts_multi}
      LIBS vexa_band_${band} vexa_kernel_${band} vexa cpudev)
  endforeach()

  if(TARGET vexa_engine)
    get_target_property(band_parts_largest vexa_engine VEXA_LARGEST_BAND)
    vexa_add_test(engine_loading_test SOURCES ${band_parts_dir}/engine_loading_test.cpp LIBS vexa
                  DEFS VEXA_ENGINE_LARGEST_BAND=${band_parts_largest})
    add_dependencies(engine_loading_test vexa_engine)
  endif()
endif()
