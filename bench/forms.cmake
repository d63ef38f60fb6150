# Building form values: url-encoded bodies and streaming multipart bodies, with peak heap use.
add_executable(forms_bench ${CMAKE_CURRENT_LIST_DIR}/forms_bench.cpp)
target_link_libraries(forms_bench PRIVATE pergola_web benchmark::benchmark_main)
pergola_warnings(forms_bench)
