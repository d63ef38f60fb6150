list(APPEND e2e_test_sources road_test.cpp)
