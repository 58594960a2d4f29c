# The engine foundation: registry and entry points, messages, solution record, weight matrix,
# prepared-matrix cache, per-solve state, parameters and restart schedule. Internals are
# tested per band (64 and 1024) against the band's own objects on the CPU device.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  set(foundation_dir ${CMAKE_CURRENT_LIST_DIR})
  set(foundation_multi ${PROJECT_SOURCE_DIR}/engine/multi/qubo_multi.cpp
                       ${PROJECT_SOURCE_DIR}/engine/multi/entry_points.cpp)

  vexa_add_test(foundation_registry SOURCES ${foundation_dir}/foundation_registry.cpp
                ${foundation_multi} LIBS vexa)

  vexa_add_test(foundation_layout_16384 SOURCES ${foundation_dir}/foundation_layout.cpp
                DEFS VEXA_BAND_N=16384)

  foreach(band 64 1024)
    vexa_band_host(${band})
    vexa_band_kernel(${band})
    vexa_add_test(foundation_band_${band}
      SOURCES ${foundation_dir}/foundation_messages.cpp ${foundation_dir}/foundation_wmat.cpp
              ${foundation_dir}/foundation_cache.cpp ${foundation_dir}/foundation_params.cpp
              ${foundation_dir}/foundation_schedule.cpp ${foundation_multi}
      LIBS vexa_band_${band} vexa_kernel_${band} vexa cpudev)
  endforeach()

  if(TARGET vexa_engine)
    get_target_property(foundation_largest vexa_engine VEXA_LARGEST_BAND)
    vexa_add_test(foundation_loader SOURCES ${foundation_dir}/foundation_loader.cpp LIBS vexa
                  DEFS VEXA_ENGINE_LARGEST_BAND=${foundation_largest})
    add_dependencies(foundation_loader vexa_engine)
  endif()
endif()
