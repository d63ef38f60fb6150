# Serving a cached static file: lookup, cache hit, content serving and framing by reference.
add_executable(static_files_bench ${CMAKE_CURRENT_LIST_DIR}/static_files_bench.cpp)
target_link_libraries(static_files_bench PRIVATE pergola_web benchmark::benchmark_main)
pergola_warnings(static_files_bench)
