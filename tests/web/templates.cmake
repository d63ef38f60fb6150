# Page templates: the walk of the views folder, the template set of each page file, auto-render,
# and the development error page that the engine fills in.
list(APPEND web_test_sources
  ${CMAKE_CURRENT_LIST_DIR}/template_dev_error_page_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_render_test.cpp
)
