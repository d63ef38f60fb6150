list(APPEND e2e_test_sources accesslog_test.cpp)
