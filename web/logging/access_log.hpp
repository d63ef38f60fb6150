#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/config/settings.hpp"

namespace pergola::logs {
class Logger;
}  // namespace pergola::logs

// The access-log record: one line per request while "AccessLogs" is on, written through the
// console logger's raw-line entry (no level tag), either as an Apache-style text line or as one
// JSON object.
//
//   AccessLog log(settings, logs::DefaultLogger());
//   log.Write(context, start_time, 404, elapsed);
//   // 192.0.2.1 - - [02/Jan/2024 03:04:05] "GET /x HTTP/1.1 404 0" 0.000120  curl/8.0
namespace pergola::web {

class Context;

// What one record says. The views point into the request the record is made for and live only as
// long as it does.
struct AccessRecord {
  std::string_view remote_addr{};  // the client address
  // The start of the request; std::nullopt for the zero time of a record that has none (the
  // error page's own), written as 0001-01-01 00:00:00 UTC.
  std::optional<std::chrono::system_clock::time_point> start_time{};
  std::string_view method{};    // as received
  std::string_view target{};    // the request target exactly as received
  std::string_view protocol{};  // "HTTP/1.1"
  std::string_view host{};      // the absolute target's authority, else the "Host" field
  int status = 0;
  std::chrono::nanoseconds elapsed{0};
  // The first values of "Referer", "User-Agent" and "Remote-User"; empty when absent.
  std::string_view referrer{};
  std::string_view user_agent{};
  std::string_view remote_user{};
};

// True when `path` (the request URL's decoded path), cleaned lexically, is exactly
// "/favicon.ico" or "/robots.txt", or begins with the URL prefix of one of `static_dirs`. The
// prefix is compared as plain leading characters, so "/staticfiles" begins with "/static".
// Thread-safe.
bool IsStaticLogPath(std::string_view path, const std::vector<StaticDirEntry>& static_dirs);

// The record of the request `context` serves, with `status` and the times given. The record's
// views point into `context`'s request.
AccessRecord MakeAccessRecord(const Context& context,
                              std::optional<std::chrono::system_clock::time_point> start_time,
                              int status, std::chrono::nanoseconds elapsed);

// The Apache-style line: the client address, " - - [", the start time in local time as
// "02/Jan/2006 03:04:05" (12-hour clock, no AM or PM), "] \"", the request text (method, target
// and protocol separated by blanks), the status and 0 body bytes, "\" ", the elapsed seconds
// with six decimals, the referrer and the user agent, separated by blanks; white space at both
// ends is removed. Thread-safe.
std::string ApacheAccessLine(const AccessRecord& record);
// The same line appended to `out`.
void AppendApacheAccessLine(const AccessRecord& record, std::string& out);

// The JSON object, without blanks between tokens and with "<", ">" and "&" as they are. Members
// in this order: "remote_addr", "request_time" (RFC 3339 in local time, up to nine fraction
// digits with trailing zeros dropped, "Z" for a zero offset), "request_method", "request",
// "server_protocol", "host", "status", "body_bytes_sent" (0), "elapsed_time" (nanoseconds),
// "http_referrer", "http_user_agent", "remote_user". Bytes that are not UTF-8 become U+FFFD.
// Thread-safe.
std::string JsonAccessLine(const AccessRecord& record);

// The start time as RFC 3339 in local time ("2024-01-02T15:04:05.123+01:00"); the zero time for
// std::nullopt. Thread-safe.
std::string Rfc3339LocalTime(std::optional<std::chrono::system_clock::time_point> when);

// Writes access-log records for requests. Reads the settings, which it keeps a reference to; the
// settings and the logger must outlive it. Thread-safe: records of requests on different
// threads go out one whole line at a time under the logger's own lock.
class AccessLog {
 public:
  AccessLog(const Settings& settings, logs::Logger& logger);

  // Writes the record of `context`'s request with the values given, unless "EnableStaticLogs" is
  // off and the request path is a static path for logging (IsStaticLogPath). "AccessLogsFormat"
  // exactly "APACHE_FORMAT" gives ApacheAccessLine, any other value JsonAccessLine. Does not look
  // at "AccessLogs": the caller decides whether records are wanted. Never fails.
  void Write(const Context& context,
             std::optional<std::chrono::system_clock::time_point> start_time, int status,
             std::chrono::nanoseconds elapsed) const;

 private:
  const Settings& settings_;
  logs::Logger& logger_;
};

}  // namespace pergola::web
