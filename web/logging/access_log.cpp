#include "web/logging/access_log.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "http/request.hpp"
#include "http/url.hpp"
#include "logs/logger.hpp"
#include "web/request/context.hpp"

namespace pergola::web {
namespace {

using Clock = std::chrono::system_clock;

// A record's buffer grown by one very long line is given back rather than kept.
constexpr std::size_t kMaxKeptLineBytes = 16 * 1024;

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A moment broken down in local time, with the zone's offset east of UTC.
struct LocalTime {
  std::tm fields{};
  long offset_seconds = 0;
  std::int64_t nanoseconds = 0;  // within the second
};

// The zero time: 0001-01-01 00:00:00 UTC, the same in every time zone.
LocalTime ZeroTime() {
  LocalTime zero;
  zero.fields.tm_year = 1 - 1900;
  zero.fields.tm_mday = 1;
  return zero;
}

// Each thread keeps the last second it broke down, so the time zone is consulted once per
// second and thread rather than once per record.
LocalTime BreakDown(std::optional<Clock::time_point> when) {
  if (!when.has_value()) return ZeroTime();
  struct Cache {
    std::time_t second = -1;
    std::tm fields{};
  };
  thread_local Cache cache;
  auto since_epoch = when->time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  std::time_t second = static_cast<std::time_t>(seconds.count());
  if (second != cache.second) {
    localtime_r(&second, &cache.fields);
    cache.second = second;
  }
  LocalTime local;
  local.fields = cache.fields;
  local.offset_seconds = cache.fields.tm_gmtoff;
  local.nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  return local;
}

// Writes `value` at `at` and returns the end; 20 characters hold every 64-bit value.
char* WriteNumber(char* at, std::int64_t value) {
  return std::to_chars(at, at + 20, value).ptr;
}

// `value` (not negative) in at least `width` digits, zeros in front.
void AppendPadded(std::string& out, std::int64_t value, int width) {
  char digits[24];
  char* end = WriteNumber(digits, value);
  if (end - digits < width) out.append(static_cast<std::size_t>(width - (end - digits)), '0');
  out.append(digits, end);
}

// "02/Jan/2006 03:04:05": the hour on the 12-hour clock, 01 to 12, with no AM or PM marker.
void AppendApacheFields(std::string& out, const std::tm& time) {
  AppendPadded(out, time.tm_mday, 2);
  out += '/';
  out += kMonths[time.tm_mon % 12];
  out += '/';
  AppendPadded(out, time.tm_year + 1900, 4);
  out += ' ';
  int hour = time.tm_hour % 12;
  AppendPadded(out, hour == 0 ? 12 : hour, 2);
  out += ':';
  AppendPadded(out, time.tm_min, 2);
  out += ':';
  AppendPadded(out, time.tm_sec, 2);
}

// The start time as AppendApacheFields writes it, within the record's text around it:
// " - - [", the time, "] " and a double quote. Each thread keeps the text of the last second it
// wrote, as every record of that second shares it; the view lives until the thread's next call.
std::string_view ApacheTime(std::optional<Clock::time_point> when) {
  if (!when.has_value()) {
    static const std::string kZeroTime = [] {
      std::string text = " - - [";
      AppendApacheFields(text, ZeroTime().fields);
      text += "] \"";
      return text;
    }();
    return kZeroTime;
  }
  struct Cache {
    std::time_t second = -1;
    std::string text;
  };
  thread_local Cache cache;
  auto seconds = std::chrono::floor<std::chrono::seconds>(when->time_since_epoch());
  std::time_t second = static_cast<std::time_t>(seconds.count());
  if (second != cache.second) {
    cache.text = " - - [";
    AppendApacheFields(cache.text, BreakDown(when).fields);
    cache.text += "] \"";
    cache.second = second;
  }
  return cache.text;
}

// Removes the white space (base::IsSpace) at both ends of what follows `start` in `out`.
void TrimFrom(std::string& out, std::size_t start) {
  while (out.size() > start && base::IsSpace(out.back())) out.pop_back();
  std::size_t first = start;
  while (first < out.size() && base::IsSpace(out[first])) ++first;
  out.erase(start, first - start);
}

// Seconds with six decimals, rounded to the nearest microsecond, written at `at`; returns the
// end. At most 28 characters.
char* WriteSeconds(char* at, std::chrono::nanoseconds elapsed) {
  std::int64_t ns = elapsed.count();
  if (ns < 0) {
    *at++ = '-';
    ns = -ns;
  }
  std::int64_t micros = (ns + 500) / 1000;
  at = WriteNumber(at, micros / 1'000'000);
  *at++ = '.';
  std::int64_t fraction = micros % 1'000'000;
  for (int digit = 5; digit >= 0; --digit) {
    at[digit] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return at + 6;
}

// "GET /hello?a=1 HTTP/1.1": the method, the target as received and the protocol.
void AppendRequestText(std::string& out, const AccessRecord& record) {
  out += record.method;
  out += ' ';
  out += record.target;
  out += ' ';
  out += record.protocol;
}

// Sets `record`'s referrer, user agent and remote user from one walk over the request's fields;
// their names are canonical, so an exact comparison finds each.
void TakeHeaderValues(const http::Request& request, AccessRecord& record) {
  for (const http::HeaderMap::Field& field : request.headers.fields()) {
    std::string_view name = field.name;
    std::string_view* value = name == "Referer"       ? &record.referrer
                              : name == "User-Agent"  ? &record.user_agent
                              : name == "Remote-User" ? &record.remote_user
                                                      : nullptr;
    if (value != nullptr && !field.values.empty()) *value = field.values.front();
  }
}

}  // namespace

bool IsStaticLogPath(std::string_view path, const std::vector<StaticDirEntry>& static_dirs) {
  // Most paths are clean already and are compared as they are.
  std::string cleaned_copy;
  std::string_view cleaned = path;
  if (!http::IsCleanPath(path)) cleaned = cleaned_copy = http::CleanPath(path);
  if (cleaned == "/favicon.ico" || cleaned == "/robots.txt") return true;
  for (const StaticDirEntry& entry : static_dirs) {
    if (cleaned.starts_with(entry.prefix)) return true;
  }
  return false;
}

AccessRecord MakeAccessRecord(const Context& context, std::optional<Clock::time_point> start_time,
                              int status, std::chrono::nanoseconds elapsed) {
  const http::Request& request = context.request();
  AccessRecord record{
      .remote_addr = context.ClientAddress(),
      .start_time = start_time,
      .method = request.method,
      .target = request.target,
      .protocol = request.protocol,
      .host = request.host,
      .status = status,
      .elapsed = elapsed,
  };
  TakeHeaderValues(request, record);
  return record;
}

void AppendApacheAccessLine(const AccessRecord& record, std::string& out) {
  std::size_t start = out.size();
  // The numbers and the fixed text between them, put together first and appended at once.
  char numbers[64];
  char* at = numbers;
  *at++ = ' ';
  at = WriteNumber(at, record.status);
  at = std::copy_n(" 0\" ", 4, at);
  at = WriteSeconds(at, record.elapsed);
  *at++ = ' ';
  out += record.remote_addr;
  out += ApacheTime(record.start_time);
  AppendRequestText(out, record);
  out.append(numbers, at);
  out += record.referrer;
  out += ' ';
  out += record.user_agent;
  TrimFrom(out, start);
}

std::string ApacheAccessLine(const AccessRecord& record) {
  std::string line;
  AppendApacheAccessLine(record, line);
  return line;
}

std::string Rfc3339LocalTime(std::optional<Clock::time_point> when) {
  LocalTime local = BreakDown(when);
  const std::tm& time = local.fields;
  std::string text;
  text.reserve(36);
  AppendPadded(text, time.tm_year + 1900, 4);
  text += '-';
  AppendPadded(text, time.tm_mon + 1, 2);
  text += '-';
  AppendPadded(text, time.tm_mday, 2);
  text += 'T';
  AppendPadded(text, time.tm_hour, 2);
  text += ':';
  AppendPadded(text, time.tm_min, 2);
  text += ':';
  AppendPadded(text, time.tm_sec, 2);
  if (local.nanoseconds != 0) {
    text += '.';
    AppendPadded(text, local.nanoseconds, 9);
    while (text.back() == '0') text.pop_back();
  }
  if (local.offset_seconds == 0) {
    text += 'Z';
    return text;
  }
  long offset_minutes = local.offset_seconds / 60;
  text += offset_minutes < 0 ? '-' : '+';
  if (offset_minutes < 0) offset_minutes = -offset_minutes;
  AppendPadded(text, offset_minutes / 60, 2);
  text += ':';
  AppendPadded(text, offset_minutes % 60, 2);
  return text;
}

std::string JsonAccessLine(const AccessRecord& record) {
  nlohmann::ordered_json object;
  object["remote_addr"] = record.remote_addr;
  object["request_time"] = Rfc3339LocalTime(record.start_time);
  object["request_method"] = record.method;
  std::string request;
  AppendRequestText(request, record);
  object["request"] = std::move(request);
  object["server_protocol"] = record.protocol;
  object["host"] = record.host;
  object["status"] = record.status;
  object["body_bytes_sent"] = 0;
  object["elapsed_time"] = std::int64_t(record.elapsed.count());
  object["http_referrer"] = record.referrer;
  object["http_user_agent"] = record.user_agent;
  object["remote_user"] = record.remote_user;
  // Header values come from outside: bytes that are not UTF-8 are replaced, never thrown on.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

AccessLog::AccessLog(const Settings& settings, logs::Logger& logger)
    : settings_(settings), logger_(logger) {}

void AccessLog::Write(const Context& context, std::optional<Clock::time_point> start_time,
                      int status, std::chrono::nanoseconds elapsed) const {
  if (!settings_.enable_static_logs &&
      IsStaticLogPath(context.request().path, settings_.static_dirs)) {
    return;
  }
  AccessRecord record = MakeAccessRecord(context, start_time, status, elapsed);
  if (settings_.access_logs_format != kApacheAccessLogFormat) {
    logger_.Raw(JsonAccessLine(record));
    return;
  }
  // Each thread puts its records together in a buffer of its own, kept from one to the next.
  thread_local std::string line;
  line.clear();
  AppendApacheAccessLine(record, line);
  logger_.Raw(line);
  if (line.capacity() > kMaxKeptLineBytes) line = std::string();
}

}  // namespace pergola::web
