# Serving stored content: MIME types, byte ranges, conditional requests, compression.
find_package(ZLIB REQUIRED)
list(APPEND http_sources
  ${CMAKE_CURRENT_LIST_DIR}/byte_ranges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conditional.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mime_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serve_content.cpp
)
list(APPEND http_libs pergola_base ZLIB::ZLIB)
