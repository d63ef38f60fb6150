list(APPEND e2e_test_sources server_test.cpp)
