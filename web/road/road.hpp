#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "http/compression.hpp"
#include "server/server.hpp"
#include "web/request/context.hpp"
#include "web/routing/controller.hpp"
#include "web/routing/router.hpp"

// The request road: the framework's handler of every request the server reads.
//
//   Road road(settings, routes, hooks);      // built once, at start
//   server::Server server(options, road);    // then Serve() runs it on every event loop
//
// Its steps, in order: note the start time and take a context from the pool; copy "EnableGzip"
// into the output; in run mode "dev" set "Server"; refuse a method outside the sixteen with the
// 405 error page; the static-file step; the form values for methods other than GET and HEAD;
// the route lookup (404 error page when none) and "RouterPattern"; the action; a fresh
// controller, initialised and prepared; its handler, then auto-render when nothing was written;
// its finish step; the end of the road (request log lines, the output's status). A failure on
// the way goes to RecoverFailure, and the context goes back to the pool in every case.
namespace pergola::logs {
class Logger;
}  // namespace pergola::logs

namespace pergola::web {

struct Settings;

// What the end of the road tells the request log lines.
struct RequestEnd {
  std::chrono::system_clock::time_point start_time;
  std::chrono::steady_clock::time_point start_tick;  // for the elapsed time
  // The status given through the wrapper, or 200 when none was.
  int status = 200;
  // A static file answered, or a route matched.
  bool matched = false;
  // The matched route's pattern as registered; empty when no route matched.
  std::string_view pattern;
};

// Renders a page template after a handler that wrote nothing ("auto-render"). The name to render
// is TemplateNameFor(controller); the data is controller.data().
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Writes the rendered page through context.output(). Returns an error that the road logs at
  // error level (the answer then stays as it is); a missing template is a request failure, to
  // be raised (RaiseRequestFailure), not returned. Called from many threads at once.
  virtual base::Status Render(Controller& controller) = 0;
};

// The request log lines. Called from many threads at once; must never touch the response.
class RequestLog {
 public:
  virtual ~RequestLog() = default;
  // At the end of the road of a request that did not fail.
  virtual void RequestEnded(Context& context, const RequestEnd& end) = 0;
  // The error-page operation's own access-log record, with its status and zero times.
  virtual void ErrorPageRecord(Context& context, int status) = 0;
};

// The parts of the road that other parts of the framework provide. Each may be empty: no static
// files are served, no request lines are logged, and without a renderer every template is
// missing.
struct RoadHooks {
  // The static-file step: true when it answered the request. An answer written straight to the
  // server's writer counts as started, with the server's status as the written status.
  std::function<bool(Context&)> static_files;
  Renderer* renderer = nullptr;
  RequestLog* request_log = nullptr;
};

// The name of the template that auto-render renders for `controller`: its template name when
// the handler set one, else the lower-cased controller name, "/", the lower-cased action, "." and
// the template extension ("getusercontroller/get.tpl").
std::string TemplateNameFor(const Controller& controller);

// The error-page operation for `code` ("404", "405", "403"): the installed handler for the code,
// else for "503", else for "500", gives the status; the access-log record goes to `log` (may be
// null); the status is given unless one already was; then the page is written as the body. With
// no handler installed at all: the status is the code (503 for a text that is no number) and the
// body is the code's text.
void ServeErrorPage(Context& context, std::string_view code, RequestLog* log);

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
  // Steps 7 to 14, for a request that reached the route lookup.
  void Dispatch(Context& context, Progress& progress);
  std::string_view ActionFor(Context& context, const Route& route);
  void CallAction(Controller& controller, std::string_view action);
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
