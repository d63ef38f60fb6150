# The load benchmark's program on the server (run by bench/run against nginx).
add_executable(hello_server ${CMAKE_CURRENT_LIST_DIR}/hello_server.cpp)
target_link_libraries(hello_server PRIVATE pergola_server)
pergola_warnings(hello_server)
