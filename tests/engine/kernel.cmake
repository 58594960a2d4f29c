# The search kernel, compiled per band and driven through the launch seam by a test that plays
# the host: bands 64 and 1024 on the CPU device; in the SIMT build (its GPU branch) also 12288
# (the first band whose gains sit partly in shared memory) and 16384. The CUDA build cannot
# run here.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  set(kernel_bands 64 1024)
  set(kernel_sources ${CMAKE_CURRENT_LIST_DIR}/kernel_protocol_test.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/kernel_search_test.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/kernel_sparse_test.cpp)
  if(VEXA_DEVICE STREQUAL "cpu")  # the CPU's own move choice
    list(APPEND kernel_sources ${CMAKE_CURRENT_LIST_DIR}/gain_buckets_test.cpp)
  endif()
  if(VEXA_DEVICE STREQUAL "simt")
    list(APPEND kernel_bands 12288 16384)
    list(APPEND kernel_sources ${CMAKE_CURRENT_LIST_DIR}/kernel_fiber_stack_test.cpp)
  endif()
  foreach(n ${kernel_bands})
    vexa_band_kernel(${n})
    vexa_add_test(kernel_${n}
                  SOURCES ${kernel_sources} $<TARGET_OBJECTS:vexa_kernel_${n}>
                  LIBS cpudev DEFS VEXA_BAND_N=${n})
    vexa_cpu_device_code(kernel_${n})  # in the SIMT build, VEXA_SIMT: the slow device's sizes
    vexa_simt_tests(kernel_${n})
  endforeach()
endif()

# The CPU branch as the oracle of the GPU branch (kernel_oracle_test.cpp), one source compiled
# twice per band: against the kernel unit's CPU branch, the recorder writes every case's results
# into the build tree; in the SIMT build the same cases run against the GPU branch and are
# compared with those records (the recorder is their fixture). The CPU build runs the recorder
# alone, for its own checks.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  set(oracle_records ${CMAKE_BINARY_DIR}/tests/oracle)
  file(MAKE_DIRECTORY ${oracle_records})
  set(oracle_source ${CMAKE_CURRENT_LIST_DIR}/kernel_oracle_test.cpp)
  foreach(n ${kernel_bands})
    vexa_band_cpu_kernel(${n} cpu_kernel)
    set(defs VEXA_BAND_N=${n} VEXA_ORACLE_RECORDS="${oracle_records}")
    set(record_properties PREFIX kernel_oracle_record_${n}.)
    if(VEXA_DEVICE STREQUAL "simt")
      set(record_properties PREFIX simt.kernel_oracle_record_${n}.
                            PROPERTIES LABELS simt FIXTURES_SETUP kernel_oracle_${n})
    endif()
    vexa_add_test(kernel_oracle_record_${n}
                  SOURCES ${oracle_source} $<TARGET_OBJECTS:${cpu_kernel}>
                  LIBS cpudev DEFS ${defs} ${record_properties})
    vexa_cpu_branch_code(kernel_oracle_record_${n})
    if(VEXA_DEVICE STREQUAL "simt")
      vexa_add_test(kernel_oracle_${n}
                    SOURCES ${oracle_source} $<TARGET_OBJECTS:vexa_kernel_${n}>
                    LIBS cpudev DEFS ${defs} PREFIX simt.kernel_oracle_${n}.
                    PROPERTIES LABELS simt TIMEOUT 900 FIXTURES_REQUIRED kernel_oracle_${n})
      vexa_cpu_device_code(kernel_oracle_${n})
    endif()
  endforeach()
endif()
