list(APPEND e2e_test_sources config_test.cpp)
