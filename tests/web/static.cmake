find_package(ZLIB REQUIRED)
list(APPEND web_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/static_cache_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/static_files_test.cpp
)
list(APPEND web_test_libs ZLIB::ZLIB)
