# Form values: url-encoded and multipart bodies, media types, the body copy, temporary files.
find_package(ZLIB REQUIRED)
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/body_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multipart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quoted_printable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/urlencoded.cpp
)
list(APPEND web_libs pergola_base pergola_http ZLIB::ZLIB)
