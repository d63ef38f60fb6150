list(APPEND http_test_sources ${CMAKE_CURRENT_LIST_DIR}/response_writer_test.cpp)
