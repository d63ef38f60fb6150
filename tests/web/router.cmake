# The route table and method mappings, over the application's own controllers.
list(APPEND web_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/method_mapping_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_test.cpp
  ${PROJECT_SOURCE_DIR}/controllers/default.cpp
  ${PROJECT_SOURCE_DIR}/controllers/getuser.cpp
  ${PROJECT_SOURCE_DIR}/controllers/hello.cpp
)
