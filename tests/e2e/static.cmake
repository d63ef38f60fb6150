list(APPEND e2e_test_sources static_test.cpp)
# The compressed static files are checked by decompressing them.
find_package(ZLIB REQUIRED)
target_link_libraries(e2e_support PUBLIC ZLIB::ZLIB)
