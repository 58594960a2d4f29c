# Front-end tests: libvexa's types, the model file, and the solver against fake engines.
vexa_add_test(frontend_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/matrix_test.cpp ${CMAKE_CURRENT_LIST_DIR}/model_file_test.cpp
  LIBS vexa)
vexa_add_test(frontend_values_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/param_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sol_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/callback_test.cpp
  LIBS vexa)
