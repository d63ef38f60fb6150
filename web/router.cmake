# The route table, method mappings and the controller base with its default handlers.
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_mapping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_echo.cpp
)
list(APPEND web_libs pergola_base pergola_http)
