# The device block interface against plain loops, and the CPU device serving a persistent
# kernel through host-written memory; in the SIMT build the block interface's GPU branch and
# the fibers themselves.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  foreach(n 64 1024 12288 16384)
    set(block_sources ${CMAKE_CURRENT_LIST_DIR}/block_interface_test.cpp)
    if(n EQUAL 64 AND VEXA_DEVICE STREQUAL "simt")
      list(APPEND block_sources ${CMAKE_CURRENT_LIST_DIR}/block_simt_test.cpp)
    endif()
    vexa_add_test(block_interface_${n} SOURCES ${block_sources} LIBS cpudev DEFS VEXA_BAND_N=${n})
    vexa_cpu_device_code(block_interface_${n})
    vexa_simt_tests(block_interface_${n})
  endforeach()
  vexa_add_test(stream_handoff SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_handoff_test.cpp
                LIBS cpudev)
endif()
