# The request log lines: the access-log record in its two forms with the static-path filter, and
# the colour-coded debug line of run mode "dev".
find_package(nlohmann_json 3 REQUIRED)
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/access_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_log.cpp
)
list(APPEND web_libs pergola_base pergola_http pergola_logs nlohmann_json::nlohmann_json)
