# The error handler table and the framework's error pages.
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/error_pages.cpp
)
list(APPEND web_libs pergola_base pergola_http)
