list(APPEND e2e_test_sources load_test.cpp)
