list(APPEND e2e_test_sources security_test.cpp)
