# The request log lines: the access-log record in its two forms with the static-path filter.
find_package(nlohmann_json 3 REQUIRED)
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/access_log.cpp
)
list(APPEND web_libs pergola_base pergola_http pergola_logs nlohmann_json::nlohmann_json)
