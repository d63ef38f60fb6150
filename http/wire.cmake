# The HTTP/1.1 wire format of requests: header map, request parser, chunked decoder, URL helpers,
# content sniffing, dates and status texts.
list(APPEND http_sources
  ${CMAKE_CURRENT_LIST_DIR}/chunked_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sniff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url.cpp
)
list(APPEND http_libs pergola_base)
