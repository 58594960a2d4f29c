# Front-end tests: libvexa's types, the model file, and the solver against fake engines.
vexa_add_test(frontend_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/matrix_test.cpp ${CMAKE_CURRENT_LIST_DIR}/model_file_test.cpp
  LIBS vexa)
vexa_add_test(frontend_values_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/param_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sol_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/callback_test.cpp
  LIBS vexa)
vexa_add_test(frontend_symbol_binding_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/symbol_binding_test.cpp
  LIBS vexa)
vexa_add_test(frontend_exports_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/exports_test.cpp
  DEFS VEXA_LIB="$<TARGET_FILE:vexa>")
add_dependencies(frontend_exports_test vexa)

# Solver tests: fake engine libraries and a calling program, copied with libvexa.so into a
# fresh directory per test and run there as a child process.
set(vexa_fake_dir ${CMAKE_BINARY_DIR}/tests/fakes)
function(vexa_fake_engine name)
  add_library(${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_engine.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${vexa_fake_dir})
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
vexa_fake_engine(vexa_fake_full FAKE_SOLVE_START FAKE_PREPARE FAKE_RELEASE)
vexa_fake_engine(vexa_fake_solve_only)
vexa_fake_engine(vexa_fake_no_prepare FAKE_SOLVE_START FAKE_RELEASE)

add_executable(vexa_solver_child ${CMAKE_CURRENT_LIST_DIR}/solver_child.cpp)
target_include_directories(vexa_solver_child PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vexa_solver_child PRIVATE vexa ${CMAKE_DL_LIBS})
set_target_properties(vexa_solver_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${vexa_fake_dir}
                      BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
target_link_options(vexa_solver_child PRIVATE -Wl,--enable-new-dtags)

vexa_add_test(frontend_solver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_name_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/solver_test.cpp
          ${PROJECT_SOURCE_DIR}/frontend/engine_name.cpp
          ${PROJECT_SOURCE_DIR}/frontend/engine_choice.cpp
  LIBS ${CMAKE_DL_LIBS}
  DEFS VEXA_LIB="$<TARGET_FILE:vexa>"
       VEXA_CHILD="$<TARGET_FILE:vexa_solver_child>"
       VEXA_FAKE_FULL="$<TARGET_FILE:vexa_fake_full>"
       VEXA_FAKE_SOLVE_ONLY="$<TARGET_FILE:vexa_fake_solve_only>"
       VEXA_FAKE_NO_PREPARE="$<TARGET_FILE:vexa_fake_no_prepare>"
       VEXA_SOLVE="$<TARGET_FILE:vexa_solve>")
add_dependencies(frontend_solver_test vexa vexa_solve vexa_solver_child vexa_fake_full
                 vexa_fake_solve_only vexa_fake_no_prepare)
