# The global application: initialisation, start-up failures, the run operation.
list(APPEND web_sources
  app.cpp
  package_init.cpp
  run.cpp
  startup_failure.cpp
)
list(APPEND web_libs pergola_base pergola_logs pergola_server)
