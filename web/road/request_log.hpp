#pragma once

#include <chrono>
#include <string_view>

namespace pergola::web {

class Context;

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

// The request log lines. Called from many threads at once; must never touch the response.
class RequestLog {
 public:
  virtual ~RequestLog() = default;
  // At the end of the road of a request that did not fail.
  virtual void RequestEnded(Context& context, const RequestEnd& end) = 0;
  // The error-page operation's own access-log record, with its status and zero times.
  virtual void ErrorPageRecord(Context& context, int status) = 0;
};

}  // namespace pergola::web
