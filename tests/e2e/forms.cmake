list(APPEND e2e_test_sources forms_test.cpp)
