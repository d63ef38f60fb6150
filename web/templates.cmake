# Page templates: the walk of the views folder, the template set of each page file, the
# template table and its lock, the request data as template data, auto-render.
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/auto_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_table.cpp
)
list(APPEND web_libs pergola_base pergola_logs pergola_tmpl)
