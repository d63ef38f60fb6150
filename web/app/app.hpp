#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.hpp"
#include "web/config/config_loader.hpp"
#include "web/config/settings.hpp"
#include "web/routing/controller.hpp"
#include "web/routing/route_table.hpp"

// The framework's global application: its initialisation and the route registrations the
// application makes during start-up; the run operation that then serves it is in run.hpp.
//
//   controllers::init()  ->  web::init()                   settings, route table, logger outputs
//   routers::init()      ->  web::RegisterRoute("/", ...)  one call per route
//   main()               ->  web::Run()                    start hooks, then serve
namespace pergola::web {

// An operation the run operation calls, in order, before serving; an error stops the start.
using StartHook = std::function<base::Status()>;

// What start-up builds and serving only reads. One per process, made by init() and frozen once
// Run() starts serving: handed out as const from then on.
class Application {
 public:
  const Settings& settings() const { return config_.settings; }
  // The configuration store, for settings looked up by name ("section::key").
  const ConfigStore& config() const { return config_.store; }
  RouteTable& routes() { return routes_; }
  const RouteTable& routes() const { return routes_; }
  // The hooks Run() calls before serving: those added before Run(), then the framework's own,
  // which Run() appends.
  std::vector<StartHook>& start_hooks() { return start_hooks_; }

 private:
  friend void init();
  LoadedConfig config_;
  RouteTable routes_;
  std::vector<StartHook> start_hooks_;
};

// The process's command line, recorded by `main` before the start sequence: the configuration
// reader finds the application folder from the program's own path.
void SetCommandLine(int argc, char** argv);

// The framework's initialisation: the console logger, the settings (built-in defaults, then the
// configuration file when one is found) and an empty route table. Runs once; later calls return
// at once. A configuration file that cannot be read or parsed raises a StartupFailure.
void init();

// The global application; valid after init().
Application& App();

// Registers a route in the global application's route table. An invalid mapping raises a
// StartupFailure with the mapping's failure text.
void RegisterRoute(std::string pattern, std::unique_ptr<Controller> prototype);
void RegisterRoute(std::string pattern, std::unique_ptr<Controller> prototype, std::string mapping);

}  // namespace pergola::web
