#pragma once

#include <functional>

#include "web/road/renderer.hpp"
#include "web/road/request_log.hpp"

namespace pergola::web {

class Context;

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

}  // namespace pergola::web
