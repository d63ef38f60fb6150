# The request road: request context, response wrapper, output and their pool; failure recovery
# and the development error page; the road itself.
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_error_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/road.cpp
  # Request failures carry the stack where they were raised (file:line frames via libbacktrace).
  ${CMAKE_CURRENT_LIST_DIR}/stack_trace.cpp
)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/stack_trace.cpp
  PROPERTIES COMPILE_DEFINITIONS BOOST_STACKTRACE_USE_BACKTRACE)
list(APPEND web_libs pergola_base pergola_http pergola_logs
  boost_stacktrace_backtrace backtrace dl)
