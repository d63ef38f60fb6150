list(APPEND e2e_test_sources startup_test.cpp)
