# The configuration file: parser and lookup, the settings record, the loader.
list(APPEND web_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/config_loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_settings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_store_test.cpp
)
list(APPEND web_test_libs pergola_logs)
