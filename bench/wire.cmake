# Parsing the head of a request: the hot path of every request.
add_executable(request_parser_bench ${CMAKE_CURRENT_LIST_DIR}/request_parser_bench.cpp)
target_link_libraries(request_parser_bench PRIVATE pergola_http benchmark::benchmark)
pergola_warnings(request_parser_bench)
