list(APPEND web_test_sources ${CMAKE_CURRENT_LIST_DIR}/error_pages_test.cpp)
