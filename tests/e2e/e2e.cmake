# End-to-end solves through libvexa and the engine library in the bin directory, on the CPU
# device: results, stop rules, callback events, sets of simulated devices, the output of a
# solve, calls from several threads, handler exceptions, the carve-out setting and solves in a
# forked child.
# The SIMT build runs the programs whose solves check the kernel's GPU branch on the way from
# the front end and back (results, move rules, stop rules, callbacks, device sets), with the
# smaller models, fewer hand-outs and fewer blocks that VEXA_SIMT chooses (e2e_models.h),
# labelled simt.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  if(VEXA_DEVICE STREQUAL "simt")
    set(e2e_parts solve stop_rules callback_events device_sets)
    set(e2e_defs VEXA_SIMT=1)
  else()
    set(e2e_parts solve stop_rules callback_events device_sets output_lines parameter_limits
                  concurrent_solves handler_exceptions carveout forked_solves)
    set(e2e_defs)
  endif()
  foreach(part ${e2e_parts})
    vexa_add_test(e2e_${part}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${part}_test.cpp LIBS vexa
                  DEFS ${e2e_defs})
    add_dependencies(e2e_${part}_test vexa_engine)
    vexa_simt_tests(e2e_${part}_test)
  endforeach()
endif()
