list(APPEND e2e_test_sources templates_test.cpp)
# The application's own views folder, which one test serves.
set_source_files_properties(templates_test.cpp PROPERTIES
  COMPILE_DEFINITIONS PERGOLA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
