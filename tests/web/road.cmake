# The request road: context, default handlers, failure recovery, the road's steps.
list(APPEND web_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/context_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/road_test.cpp
)
