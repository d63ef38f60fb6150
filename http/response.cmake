# The answer side of HTTP/1.1: the response writer and its output queue.
list(APPEND http_sources
  ${CMAKE_CURRENT_LIST_DIR}/output_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/response_writer.cpp
)
list(APPEND http_libs pergola_base)
