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
  // The static-file step: answers the request or leaves it untouched; the wrapper's started
  // flag tells afterwards which. It writes straight to the server's writer through
  // ResponseWrapper::AnswerDirectly, which makes that answer count as started.
  std::function<void(Context&)> static_files;
  Renderer* renderer = nullptr;
  RequestLog* request_log = nullptr;
};

}  // namespace pergola::web
