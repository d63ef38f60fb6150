# Loading the configuration file: parsing, lookup and applying the settings.
add_executable(config_bench ${CMAKE_CURRENT_LIST_DIR}/config_bench.cpp)
target_link_libraries(config_bench PRIVATE pergola_web pergola_logs benchmark::benchmark_main)
pergola_warnings(config_bench)
