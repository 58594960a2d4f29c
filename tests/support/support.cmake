# Host facilities shared by the CPU device and the engine.
vexa_add_test(support_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/phase_thread_test.cpp
              LIBS vexa_support)
