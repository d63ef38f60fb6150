# Form values: url-encoded and multipart bodies, media types, the body copy, temporary files.
list(APPEND web_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/body_copy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_values_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_type_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multipart_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quoted_printable_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/urlencoded_test.cpp
)
