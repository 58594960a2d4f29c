# The device block interface and the ring protocol model, on the CPU device.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  foreach(n 64 1024 16384)
    vexa_add_test(block_layout_${n} SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_layout.cpp
                  LIBS cpudev DEFS VEXA_BAND_N=${n})
  endforeach()
  vexa_add_test(block_ring SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_ring.cpp LIBS cpudev)
endif()
