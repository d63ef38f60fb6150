list(APPEND web_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/access_log_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_log_test.cpp
)
