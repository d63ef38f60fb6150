#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "web/logging/access_log.hpp"
#include "web/road/request_log.hpp"

namespace pergola::logs {
class Logger;
}  // namespace pergola::logs

// The request log lines written at the end of the road: the access-log record while
// "AccessLogs" is on, otherwise, in run mode "dev", a colour-coded debug line such as
//
//   |      127.0.0.1|G 200 R|       14.2µs|   match|B GET     R /hello   r:/hello
//
// where G, B and R stand for the green, blue and reset sequences.
// With the default settings neither is written.
namespace pergola::web {

// Ends a coloured stretch; also the "colour" of a method that has none.
inline constexpr std::string_view kResetColour = "\x1b[0m";

// The colour sequence of a status: green for 200 to 299, white for 300 to 399, yellow for 400
// to 499, red for any other. Thread-safe.
std::string_view StatusColour(int status);

// The colour sequence of a method name, compared exactly: GET blue, POST cyan, PUT yellow,
// DELETE red, PATCH green, HEAD magenta, OPTIONS white; kResetColour for any other. Thread-safe.
std::string_view MethodColour(std::string_view method);

// A duration as a decimal number with its unit: "ns" below a microsecond, "µs" below a
// millisecond, "ms" below a second, "s" below a minute, with as many fraction digits as needed
// and no trailing zeros ("1.503ms", "854.2µs", "2s"); from a minute on as minutes and seconds
// ("1m2.5s"), from an hour on as hours, minutes and seconds ("1h0m0.001s"). Negative durations
// get a leading "-". Thread-safe.
std::string FormatDuration(std::chrono::nanoseconds duration);

// What the debug line shows of one request; the views live for the call only.
struct DebugLineValues {
  std::string_view client_address{};
  int status = 200;
  std::chrono::nanoseconds elapsed{0};
  bool matched = false;
  std::string_view method{};   // as received
  std::string_view path{};     // of the request URL
  std::string_view pattern{};  // the matched route's; empty when no route matched
};

// The debug line's message: "|%15s|%s %3d %s|%13s|%8s|%s %-7s %s %-3s" filled with the client
// address, the status colour, the status, the reset sequence, the elapsed time (FormatDuration),
// "match" or "nomatch", the method colour, the method, the reset sequence and the path; widths
// count characters, not bytes. "   r:" and the pattern follow when a route matched. Thread-safe.
std::string DebugLine(const DebugLineValues& values);

// The road's request log: decides per request which line, if any, goes out. Keeps references
// to `settings` and `logger`, which must outlive it. Thread-safe; never touches the response.
class RequestLogLines final : public RequestLog {
 public:
  RequestLogLines(const Settings& settings, logs::Logger& logger);

  // With "AccessLogs" on, the access-log record (subject to the static-path filter) with the
  // time elapsed since `end.start_tick`; otherwise, in run mode exactly "dev", the debug line at
  // debug level; otherwise nothing.
  void RequestEnded(Context& context, const RequestEnd& end) override;
  // True while "AccessLogs" is on or the run mode is "dev": otherwise neither call writes, and the
  // road needs no request log at all.
  bool Writes() const;
  // With "AccessLogs" on, the access-log record with `status`, the zero start time and a zero
  // elapsed time; otherwise nothing.
  void ErrorPageRecord(Context& context, int status) override;

 private:
  const Settings& settings_;
  logs::Logger& logger_;
  AccessLog access_log_;
};

}  // namespace pergola::web
