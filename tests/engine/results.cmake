# The result record, the callback protocol, the best-solution accounting and the final table,
# on the band of 1024 with its kernel on the CPU device, the registry and libvexa.
if(NOT VEXA_DEVICE STREQUAL "cuda" AND EXISTS ${PROJECT_SOURCE_DIR}/engine/device/zor.cu)
  set(results_band 1024)
  vexa_band_host(${results_band})
  vexa_band_kernel(${results_band})
  vexa_add_test(results_engine_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/results_callback_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/results_final_table_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/results_get_sol_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/results_progress_line_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/results_regbest_test.cpp
            ${PROJECT_SOURCE_DIR}/engine/multi/qubo_multi.cpp
    LIBS vexa_band_${results_band} vexa_kernel_${results_band} vexa cpudev)
endif()
