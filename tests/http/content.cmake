find_package(ZLIB REQUIRED)
list(APPEND http_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/byte_ranges_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compression_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conditional_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mime_types_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serve_content_test.cpp
)
list(APPEND http_test_libs ZLIB::ZLIB)
