# The request road: request context, response wrapper and output, and their pool.
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
)
list(APPEND web_libs pergola_base pergola_http)
