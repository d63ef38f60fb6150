# The executable: the entry point, the page controllers and the route table.
find_library(SOCI_CORE_LIBRARY soci_core REQUIRED)
find_library(SOCI_MYSQL_LIBRARY soci_mysql REQUIRED)
find_library(MARIADB_LIBRARY mariadb REQUIRED)

add_executable(webapp
  main.cpp
  controllers/default.cpp
  controllers/getuser.cpp
  controllers/hello.cpp
  controllers/init.cpp
  routers/router.cpp
)
target_include_directories(webapp SYSTEM PRIVATE /usr/include/mariadb)
target_link_libraries(webapp PRIVATE pergola_web ${SOCI_MYSQL_LIBRARY} ${SOCI_CORE_LIBRARY}
  ${MARIADB_LIBRARY})
pergola_module(webapp)
set_target_properties(webapp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
