list(APPEND http_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/chunked_decoder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_map_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_parser_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sniff_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp
)
