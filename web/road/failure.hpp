#pragma once

#include <exception>
#include <string>

#include "base/failure.hpp"

// Request failures and their recovery.
//
// A request failure is an exception that leaves the request road: the framework's own are
// base::Failure, raised with RaiseRequestFailure so that they carry the call stack of the place
// where they were raised; a handler may throw anything else as well. RecoverFailure is the one
// place that turns a failure into an answer.
namespace pergola::logs {
class Logger;
}  // namespace pergola::logs

namespace pergola::web {

class Context;
class RequestLog;
struct Settings;

// The stop value: ends the handling of a request quietly, keeping what the handler wrote.
class StopRun : public std::exception {
 public:
  const char* what() const noexcept override { return "user stop run"; }
};

// Throws a base::Failure with `text` and the call stack of the caller.
[[noreturn]] void RaiseRequestFailure(std::string text);

// Deals with `failure`, which left the road of `context`'s request:
//  1. the stop value: nothing more;
//  2. "RecoverPanic" off: rethrows it, for the server to log and close the connection;
//  3. with "EnableErrorsShow", a failure whose text is an installed error code ("404"): that
//     code's error page (its access-log record to `log`, which may be null), without a log line;
//  4. otherwise, at critical level on `logger`: "the request url is " and the path, "Handler
//     crashed with error" and the failure's text, then one "file:line" line per frame (the
//     frames where a base::Failure was raised, else those of this call);
//  5. status 500 (or the output's pending status) through the wrapper's GiveStatus, and in run
//     mode "dev" with "EnableErrorsRender" the development error page as the body.
// Anything that goes wrong while writing the answer is dropped. Thread-safe as far as `context`
// belongs to the calling thread.
void RecoverFailure(std::exception_ptr failure, Context& context, const Settings& settings,
                    logs::Logger& logger, RequestLog* log);

}  // namespace pergola::web
