# The result record, the callback protocol, the best-solution accounting and the final table,
# on the band of 1024 with its kernel on the CPU device, the registry and libvexa.
if(NOT VEXA_DEVICE STREQUAL "cuda" AND EXISTS ${PROJECT_SOURCE_DIR}/engine/device/zor.cu)
  set(accounting_band 1024)
  vexa_band_host(${accounting_band})
  vexa_band_kernel(${accounting_band})
  vexa_add_test(accounting_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/callback_protocol_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/island_table_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/solve_record_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/progress_line_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/island_bests_test.cpp
            ${PROJECT_SOURCE_DIR}/engine/multi/qubo_multi.cpp
    LIBS vexa_band_${accounting_band} vexa_kernel_${accounting_band} vexa cpudev)
endif()
