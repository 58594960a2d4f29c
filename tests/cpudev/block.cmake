# The device block interface against plain loops and the ring protocol model, on the CPU
# device; in the SIMT build the block interface's GPU branch and the fibers themselves.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  foreach(n 64 1024 12288 16384)
    set(block_sources ${CMAKE_CURRENT_LIST_DIR}/block_layout.cpp)
    if(n EQUAL 64 AND VEXA_DEVICE STREQUAL "simt")
      list(APPEND block_sources ${CMAKE_CURRENT_LIST_DIR}/block_simt.cpp)
    endif()
    vexa_add_test(block_layout_${n} SOURCES ${block_sources} LIBS cpudev DEFS VEXA_BAND_N=${n})
    vexa_cpu_device_code(block_layout_${n})
    vexa_simt_tests(block_layout_${n})
  endforeach()
  vexa_add_test(block_ring SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_ring.cpp LIBS cpudev)
endif()
