# End-to-end solves through libvexa and the engine library in the bin directory, on the CPU
# device: results, stop rules, callback events, the output of a solve, calls from several
# threads, handler exceptions, the carve-out setting and solves in a forked child.
if(NOT VEXA_DEVICE STREQUAL "cuda")
  foreach(part solve stop_rules callback_events output_lines parameter_limits concurrent_solves
               handler_exceptions carveout forked_solves)
    vexa_add_test(e2e_${part}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${part}_test.cpp LIBS vexa)
    add_dependencies(e2e_${part}_test vexa_engine)
  endforeach()
endif()
