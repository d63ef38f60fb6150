/*
 * Builds the per-request log output. Small helpers format durations, count UTF-8 characters and
 * pad text into fixed-width columns. DebugLine assembles the coloured columns from those helpers.
 * At a request's end, RequestLogLines chooses between the access-log record, the debug line and
 * nothing. The colour and method tables are constants, so the free functions share no mutable
 * state.
 */
#include "web/logging/request_log_lines.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

#include "http/request.hpp"
#include "http/url.hpp"
#include "logs/logger.hpp"
#include "web/config/settings.hpp"
#include "web/request/context.hpp"

namespace pergola::web {
namespace {

using std::chrono::nanoseconds;

constexpr std::string_view kGreen = "\x1b[97;42m";
constexpr std::string_view kWhite = "\x1b[90;47m";
constexpr std::string_view kYellow = "\x1b[97;43m";
constexpr std::string_view kRed = "\x1b[97;41m";
constexpr std::string_view kBlue = "\x1b[97;44m";
constexpr std::string_view kMagenta = "\x1b[97;45m";
constexpr std::string_view kCyan = "\x1b[97;46m";

// A constant table, fixed before the first request, so readers on every thread need no guard.
constexpr std::pair<std::string_view, std::string_view> kMethodColours[] = {
    {"GET", kBlue},    {"POST", kCyan},    {"PUT", kYellow},    {"DELETE", kRed},
    {"PATCH", kGreen}, {"HEAD", kMagenta}, {"OPTIONS", kWhite},
};

constexpr std::uint64_t kMicrosecond = 1'000;
constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kMinute = 60 * kSecond;
constexpr std::uint64_t kHour = 60 * kMinute;

// Writes the digits through std::to_chars into a stack buffer, with no temporary string. A 64-bit
// value needs at most 20 of the 24 places.
void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
  (void)error;  // 24 characters hold every 64-bit value
  out.append(digits, end);
}

// `value` in units of `unit` (a power of ten): the whole part, then "." and the fraction
// without trailing zeros when there is one.
void AppendDecimal(std::string& out, std::uint64_t value, std::uint64_t unit) {
  // Example: value 854200 in units of 1000 appends 854. The loop below then adds ".2", giving
  // "854.2".
  AppendNumber(out, value / unit);
  std::uint64_t fraction = value % unit;
  if (fraction == 0) return;
  out += '.';
  // Walks the fraction's place values from unit/10 down and stops once the rest is zero, which
  // drops trailing zeros. Inner zeros still print: 1503000 in units of 1000000 yields the digits
  // 5, 0, 3, for "1.503".
  for (std::uint64_t digit = unit / 10; digit > 0 && fraction > 0; digit /= 10) {
    out += static_cast<char>('0' + fraction / digit);
    fraction %= digit;
  }
}

// The number of characters of UTF-8 text; each byte that starts no valid sequence counts as one.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    // Only lead bytes 0xC2 to 0xF4 announce a 2-, 3- or 4-byte sequence. Continuation bytes, 0xC0,
    // 0xC1 and 0xF5 and above count alone. Example: "µs" is 0xC2 0xB5 's', counted as 2.
    std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    // A sequence cut off by the end of the text is invalid, so each of its bytes counts as one
    // character.
    bool valid =
        length > 1 && i + length <= text.size() && byte(i + 1) >= low && byte(i + 1) <= high;
    for (std::size_t k = 2; valid && k < length; ++k) valid = (byte(i + k) & 0xC0) == 0x80;
    // On an invalid sequence only the lead byte is skipped, so the bytes after it are examined
    // again as possible leads.
    i += valid ? length : 1;
  }
  return count;
}

void AppendPadding(std::string& out, std::string_view text, std::size_t width) {
  // Text already `width` characters wide or wider gets no padding and is never cut.
  for (std::size_t count = CharacterCount(text); count < width; ++count) out += ' ';
}

void AppendRightAligned(std::string& out, std::string_view text, std::size_t width) {
  AppendPadding(out, text, width);
  out += text;
}

void AppendLeftAligned(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  AppendPadding(out, text, width);
}

}  // namespace

std::string_view StatusColour(int status) {
  // Informational codes, 5xx codes and any value outside 100 to 599 all fall through to red.
  if (status >= 200 && status < 300) return kGreen;
  if (status >= 300 && status < 400) return kWhite;
  if (status >= 400 && status < 500) return kYellow;
  return kRed;
}

std::string_view MethodColour(std::string_view method) {
  // Linear scan of the seven entries with a case-sensitive match, so "get" gets kResetColour.
  for (const auto& [name, colour] : kMethodColours) {
    if (name == method) return colour;
  }
  return kResetColour;
}

std::string FormatDuration(nanoseconds duration) {
  std::string out;
  std::int64_t signed_count = duration.count();
  // The magnitude in unsigned arithmetic, so that the most negative count has one too.
  std::uint64_t ns = static_cast<std::uint64_t>(signed_count);
  if (signed_count < 0) {
    out += '-';
    // Two's-complement negation. For -1500 the cast gives 2^64 - 1500, and this yields 1500. For
    // the most negative count it yields 2^63, which still fits.
    ns = ~ns + 1;
  }
  // Each unit starts at its threshold: 999 prints "999ns", 1000 prints "1µs".
  if (ns < kMicrosecond) {
    AppendNumber(out, ns);
    out += "ns";
  } else if (ns < kMillisecond) {
    AppendDecimal(out, ns, kMicrosecond);
    out += "\u00b5s";
  } else if (ns < kSecond) {
    AppendDecimal(out, ns, kMillisecond);
    out += "ms";
  } else if (ns < kMinute) {
    AppendDecimal(out, ns, kSecond);
    out += 's';
  } else {
    // Below an hour no "h" part is written, but the minute part always is, even when zero. Exactly
    // one hour prints "1h0m0s"; 62.5 seconds prints "1m2.5s".
    if (ns >= kHour) {
      AppendNumber(out, ns / kHour);
      out += 'h';
    }
    AppendNumber(out, ns % kHour / kMinute);
    out += 'm';
    AppendDecimal(out, ns % kMinute, kSecond);
    out += 's';
  }
  return out;
}

std::string DebugLine(const DebugLineValues& values) {
  std::string line;
  // A size guess covering the fixed columns and colour sequences plus the three variable fields.
  // The string still grows past it when needed.
  line.reserve(96 + values.client_address.size() + values.path.size() + values.pattern.size());
  line += '|';
  // A longer address is not cut, so it pushes every later column to the right.
  AppendRightAligned(line, values.client_address, 15);
  line += '|';
  line += StatusColour(values.status);
  line += ' ';
  // Goes through std::to_string, so a status of four or more digits prints in full, just wider
  // than the column.
  AppendRightAligned(line, std::to_string(values.status), 3);
  line += ' ';
  line += kResetColour;
  line += '|';
  AppendRightAligned(line, FormatDuration(values.elapsed), 13);
  line += '|';
  AppendRightAligned(line, values.matched ? "match" : "nomatch", 8);
  line += '|';
  line += MethodColour(values.method);
  line += ' ';
  AppendLeftAligned(line, values.method, 7);
  line += ' ';
  line += kResetColour;
  line += ' ';
  // A decoded path may hold CR LF: escaped, it cannot start a forged log line.
  AppendLeftAligned(line, http::EscapeControlBytes(values.path), 3);
  if (!values.pattern.empty()) {
    line += "   r:";
    line += values.pattern;
  }
  return line;
}

// Members are initialised in declaration order, so settings_ and logger_ are bound before
// access_log_ is built from the same settings and logger.
RequestLogLines::RequestLogLines(const Settings& settings, logs::Logger& logger)
    : settings_(settings), logger_(logger), access_log_(settings, logger) {}

bool RequestLogLines::Writes() const {
  return settings_.access_logs || settings_.IsDev();
}

void RequestLogLines::RequestEnded(Context& context, const RequestEnd& end) {
  // Returning here skips reading the clock when no line would be written.
  if (!Writes()) return;
  // Measured once, on the steady clock so wall-clock changes do not distort it, and before the
  // branch so either line reports the same figure.
  nanoseconds elapsed = std::chrono::steady_clock::now() - end.start_tick;
  // The access log takes precedence: in dev mode with "AccessLogs" on, only the access record is
  // written and no debug line.
  if (settings_.access_logs) {
    access_log_.Write(context, end.start_time, end.status, elapsed);
    return;
  }
  const http::Request& request = context.request();
  // Logged as it is: a message without arguments is never taken as a format.
  logger_.Log(logs::Level::kDebug, DebugLine({
                                       .client_address = context.ClientAddress(),
                                       .status = end.status,
                                       .elapsed = elapsed,
                                       .matched = end.matched,
                                       .method = request.method,
                                       .path = request.path,
                                       .pattern = end.pattern,
                                   }));
}

void RequestLogLines::ErrorPageRecord(Context& context, int status) {
  // Only the access log records error pages. With "AccessLogs" off this writes nothing, even in
  // dev mode.
  if (settings_.access_logs) access_log_.Write(context, std::nullopt, status, nanoseconds(0));
}

}  // namespace pergola::web
