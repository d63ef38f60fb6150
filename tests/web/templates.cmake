# Page templates: the walk of the views folder and the template set of each page file.
list(APPEND web_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/template_loader_test.cpp
)
