# The template engine: parsing and executing the index page.
add_executable(tmpl_bench ${CMAKE_CURRENT_LIST_DIR}/tmpl_bench.cpp)
target_link_libraries(tmpl_bench PRIVATE pergola_tmpl benchmark::benchmark_main)
pergola_warnings(tmpl_bench)
