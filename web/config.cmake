# The settings record, the configuration file's parser and lookup, and the loader.
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/config_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
)
list(APPEND web_libs pergola_base pergola_logs)
