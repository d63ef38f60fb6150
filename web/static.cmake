# The static-file step: which file a request names, folders and their listings, the file cache.
list(APPEND web_sources
  ${CMAKE_CURRENT_LIST_DIR}/directory_listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/static_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/static_files.cpp
)
list(APPEND web_libs pergola_base pergola_http pergola_logs)
