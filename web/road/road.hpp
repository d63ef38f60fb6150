#pragma once

#include <cstdint>
#include <string_view>

#include "http/compression.hpp"
#include "server/server.hpp"
#include "web/request/context.hpp"
#include "web/road/road_hooks.hpp"
#include "web/routing/controller.hpp"
#include "web/routing/route_table.hpp"

// The request road: the framework's handler of every request the server reads.
//
//   Road road(settings, routes, hooks, logger);  // built once, at start
//   server::Server server(options, road);        // then Serve() runs it on every event loop
//
// Its steps, in order: note the start time (when there is a request log) and take a context from
// the pool; copy "EnableGzip" into the output; in run mode "dev" set "Server"; refuse a method
// outside the sixteen with the 405 error page; the static-file step; the form values for methods
// other than GET and HEAD; the route lookup (404 error page when none) and "RouterPattern"; the
// action; a fresh controller, initialised and prepared; its handler, then auto-render when nothing
// was written; its finish step; the end of the road (request log lines, the output's pending
// status). A failure on the way goes to RecoverFailure, and the context goes back to the pool in
// every case.
namespace pergola::logs {
class Logger;
}  // namespace pergola::logs

namespace pergola::web {

struct Settings;

class Road : public server::Handler {
 public:
  // `settings`, `routes`, the hooks' objects and `logger` must outlive the road; all are only
  // read while serving.
  Road(const Settings& settings, const RouteTable& routes, RoadHooks hooks, logs::Logger& logger);

  // 0 for a method that is not accepted and for GET and HEAD, whose bodies are never read;
  // otherwise what building the form values reads. Thread-safe.
  std::uint64_t BodyBytesWanted(const http::Request& request) override;

  // Runs the road for one request. Never throws, except with "RecoverPanic" off, where a
  // request failure passes on to the server. Thread-safe: each call has its own context.
  void Serve(const http::Request& request, http::ResponseWriter& writer,
             http::BodyReader& body) override;

 private:
  struct Progress;

  void Walk(Context& context, Progress& progress);
  // For a request that the method check and the static-file step passed on: the form values,
  // the route lookup, the action and the controller's steps from Init to Finish.
  void Dispatch(Context& context, Progress& progress);
  static int EffectiveMethod(Context& context, int method_index);
  void AutoRender(Controller& controller);
  void EndOfRoad(Context& context, const Progress& progress);

  const Settings& settings_;
  const RouteTable& routes_;
  RoadHooks hooks_;
  logs::Logger& logger_;
  http::BodyCompression compression_;  // from the gzip settings
  ContextPool pool_;
};

}  // namespace pergola::web
