/*
 * Tests the pieces of the per-request log: FormatDuration, the status and method colours,
 * DebugLine, and RequestLogLines, which writes lines when a request ends or an error page is
 * recorded. The fixture sends the logger's output to a CapturedLines sink and resets a request,
 * response writer and Context for each call. It then calls RequestEnded or ErrorPageRecord on a
 * new RequestLogLines. The cases fix that default settings write nothing, dev mode writes one
 * debug line, access logs replace it with an Apache or JSON record, and static paths are skipped
 * unless enable_static_logs is set.
 */
#include "web/logging/request_log_lines.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/response_writer.hpp"
#include "logs/logger.hpp"
#include "tests/web/request_fixture.hpp"
#include "tests/web/road_fixture.hpp"
#include "tests/web/string_body_reader.hpp"
#include "web/config/settings.hpp"
#include "web/request/context.hpp"

namespace pergola::web {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

struct DurationCase {
  const char* name;
  nanoseconds duration;
  const char* text;
};

class FormatDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(FormatDurationTest, PicksUnitAndTrimsFraction) {
  EXPECT_EQ(FormatDuration(GetParam().duration), GetParam().text);
}

// Below a microsecond the unit is ns, below a millisecond µs, below a second ms, and below a
// minute s; beyond that come minutes and seconds, then hours as well. Fractions keep every digit
// needed and drop trailing zeros, so 854200ns is 854.2µs and 62500ms is 1m2.5s, and a negative
// sign is kept.
INSTANTIATE_TEST_SUITE_P(
    Durations, FormatDurationTest,
    ::testing::Values(DurationCase{"Zero", 0ns, "0ns"},
                      DurationCase{"BelowMicrosecond", 999ns, "999ns"},
                      DurationCase{"OneMicrosecond", 1us, "1\u00b5s"},
                      DurationCase{"MicrosecondsWithFraction", 854200ns, "854.2\u00b5s"},
                      DurationCase{"MicrosecondsAllDigits", 1001ns, "1.001\u00b5s"},
                      DurationCase{"Milliseconds", 1503us, "1.503ms"},
                      DurationCase{"MillisecondsAllDigits", 999999999ns, "999.999999ms"},
                      DurationCase{"WholeSeconds", 2s, "2s"},
                      DurationCase{"SecondsNineDigits", 1000000001ns, "1.000000001s"},
                      DurationCase{"OneMinute", 60s, "1m0s"},
                      DurationCase{"MinutesAndSeconds", 62500ms, "1m2.5s"},
                      DurationCase{"OneHour", 1h + 1ms, "1h0m0.001s"},
                      DurationCase{"ManyHours", 25h + 3min + 4s, "25h3m4s"},
                      DurationCase{"Negative", -1500ns, "-1.5\u00b5s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Statuses are grouped by hundreds: 2xx, 3xx and 4xx each have a colour, and every other value,
// whether below 200 or from 500 up, shares the last one.
TEST(ColourTest, StatusColourByRange) {
  const std::string_view green = "\x1b[97;42m", white = "\x1b[90;47m", yellow = "\x1b[97;43m",
                         red = "\x1b[97;41m";
  const std::pair<int, std::string_view> cases[] = {
      {0, red},     {199, red},    {200, green},  {299, green}, {300, white},
      {399, white}, {400, yellow}, {499, yellow}, {500, red},   {999, red},
  };
  for (const auto& [status, colour] : cases) EXPECT_EQ(StatusColour(status), colour) << status;
}

// Only these exact upper-case names are coloured. Any other method, including lower-case get and
// the empty name, gets the sequence that also closes each coloured field of the debug line.
TEST(ColourTest, MethodColourByExactName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"GET", "\x1b[97;44m"},     {"POST", "\x1b[97;46m"},
      {"PUT", "\x1b[97;43m"},     {"DELETE", "\x1b[97;41m"},
      {"PATCH", "\x1b[97;42m"},   {"HEAD", "\x1b[97;45m"},
      {"OPTIONS", "\x1b[90;47m"}, {"TRACE", "\x1b[0m"},
      {"get", "\x1b[0m"},         {"", "\x1b[0m"},
  };
  for (const auto& [method, colour] : cases) EXPECT_EQ(MethodColour(method), colour) << method;
}

struct DebugLineCase {
  const char* name;
  DebugLineValues values;
  std::string line;
};

class DebugLineTest : public ::testing::TestWithParam<DebugLineCase> {};

// The fields, in order, are: the address right-aligned to 15 characters, the status between
// blanks, the duration right-aligned to 13, match or nomatch to 8, the method left-aligned to 7
// between blanks, then the path. With no pattern the path is padded only to three characters; a
// pattern follows after three blanks as r:pattern. Wider values overflow their columns, and
// control bytes in the path are written as %XX.
TEST_P(DebugLineTest, FillsPattern) {
  EXPECT_EQ(DebugLine(GetParam().values), GetParam().line);
}

// "ü" and "é" are two bytes each; "\xff" is no UTF-8 and counts as one character.
INSTANTIATE_TEST_SUITE_P(
    Lines, DebugLineTest,
    ::testing::Values(
        DebugLineCase{"MatchedRouteAppendsPattern",
                      {"127.0.0.1", 200, 14200ns, true, "GET", "/hello", "/hello"},
                      "|      127.0.0.1|\x1b[97;42m 200 \x1b[0m|       14.2\u00b5s|   match|"
                      "\x1b[97;44m GET     \x1b[0m /hello   r:/hello"},
        DebugLineCase{"StaticFileMatchesWithoutPattern",
                      {"::1", 304, 2ms, true, "HEAD", "/static/a.css", ""},
                      "|            ::1|\x1b[90;47m 304 \x1b[0m|          2ms|   match|"
                      "\x1b[97;45m HEAD    \x1b[0m /static/a.css"},
        DebugLineCase{"NoMatchPadsShortPath",
                      {"10.0.0.1", 404, 1s, false, "GET", "/", ""},
                      "|       10.0.0.1|\x1b[97;43m 404 \x1b[0m|           1s| nomatch|"
                      "\x1b[97;44m GET     \x1b[0m /  "},
        DebugLineCase{"WidthsCountCharacters",
                      {"\xc3\xbc\xff", 405, 62500ms, false, "PROPFIND", "\xc3\xa9", ""},
                      "|             \xc3\xbc\xff|\x1b[97;43m 405 \x1b[0m|       1m2.5s| nomatch|"
                      "\x1b[0m PROPFIND \x1b[0m \xc3\xa9  "},
        DebugLineCase{"ControlBytesOfThePathAreEscaped",
                      {"::1", 404, 1s, false, "GET", std::string_view("/a\r\n\x7f\0b", 7), ""},
                      "|            ::1|\x1b[97;43m 404 \x1b[0m|           1s| nomatch|"
                      "\x1b[97;44m GET     \x1b[0m /a%0D%0A%7F%00b"},
        DebugLineCase{"WideValuesAreNeverCut",
                      {"2001:db8:1:2:3:4:5:6", 1000, 1h + 1ms, true, "GET", "/long/path", "/*"},
                      "|2001:db8:1:2:3:4:5:6|\x1b[97;41m 1000 \x1b[0m|   1h0m0.001s|   match|"
                      "\x1b[97;44m GET     \x1b[0m /long/path   r:/*"}),
    [](const auto& info) { return std::string(info.param.name); });

// One request context served by RequestLogLines, with the logger's lines captured.
class RequestLogLinesTest : public ::testing::Test {
 protected:
  using Line = testing::CapturedLines::Line;

  // Drops the logger's other outputs and hands it the capture sink; captured_ keeps a raw pointer
  // to read the sink's lines while the logger owns the sink.
  RequestLogLinesTest() {
    logger_.ResetOutputs();
    auto captured = std::make_unique<testing::CapturedLines>();
    captured_ = captured.get();
    logger_.AddOutput("captured", std::move(captured));
  }

  // Serves `method` `target` from 192.0.2.1 with `fields`, then ends the road as `end` says
  // (or raises the error page's record with `error_status` when it is not 0).
  std::vector<Line> Log(std::string method, std::string target,
                        std::vector<std::pair<std::string, std::string>> fields, RequestEnd end,
                        int error_status = 0) {
    // The writer and context are reset onto each new request, and a fresh RequestLogLines reads
    // the current settings_, so tests may change settings between calls.
    request_ = testing::MakeRequest(method, target, std::move(fields));
    writer_.Reset(request_, nullptr);
    context_.Reset(request_, writer_, body_);
    RequestLogLines log(settings_, logger_);
    if (error_status != 0) {
      log.ErrorPageRecord(context_, error_status);
    } else {
      log.RequestEnded(context_, end);
    }
    return captured_->lines();
  }

  // Start times are taken from the clocks now, so the date and elapsed time vary; tests match only
  // the stable parts of the line.
  static RequestEnd Matched(std::string_view pattern = "/hello") {
    return {.start_time = std::chrono::system_clock::now(),
            .start_tick = std::chrono::steady_clock::now(),
            .status = 200,
            .matched = true,
            .pattern = pattern};
  }
  std::vector<Line> Get(std::string target, RequestEnd end = Matched()) {
    return Log("GET", std::move(target), {}, end);
  }

  Settings settings_;
  logs::Logger logger_{-1, -1};
  testing::CapturedLines* captured_ = nullptr;
  http::Request request_;
  http::DateCache dates_;
  http::ErrorLog error_log_ = [](std::string_view) {};
  http::ResponseWriter writer_{dates_, error_log_};
  testing::StringBodyReader body_{""};
  Context context_;
};

// With neither dev mode nor access logs, nothing is written, not even for an error page.
TEST_F(RequestLogLinesTest, DefaultSettingsWriteNothing) {
  EXPECT_TRUE(Get("/hello").empty());
  EXPECT_TRUE(Log("GET", "/nothing", {}, {}, 404).empty());
}

TEST_F(RequestLogLinesTest, DevModeWritesDebugLineOnly) {
  settings_.run_mode = "dev";
  // The debug line shows the path without its query and is tagged [D].
  std::vector<Line> lines = Get("/hello?x=%41");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "[D]");
  EXPECT_TRUE(lines[0].text.starts_with("|      192.0.2.1|\x1b[97;42m 200 \x1b[0m|"))
      << lines[0].text;
  EXPECT_TRUE(lines[0].text.ends_with("|   match|\x1b[97;44m GET     \x1b[0m /hello   r:/hello"))
      << lines[0].text;
  EXPECT_EQ(Log("GET", "/nothing", {}, {}, 404).size(), 1u) << "no record for the error page";
}

// A percent sign in the path is written as it stands, unlike control bytes, which become %XX.
TEST_F(RequestLogLinesTest, DevModeDebugLineKeepsPercentAsIs) {
  settings_.run_mode = "dev";
  RequestEnd end = Matched("");
  end.matched = false;
  end.status = 404;
  std::vector<Line> lines = Log("GET", "/100%d", {}, end);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.ends_with("| nomatch|\x1b[97;44m GET     \x1b[0m /100%d"))
      << lines[0].text;
}

// The Apache record replaces the debug line and has no tag. Its address is the first
// X-Forwarded-For entry without its port, and of two User-Agent headers only the first is used.
TEST_F(RequestLogLinesTest, AccessLogsReplaceTheDebugLine) {
  settings_.run_mode = "dev";
  settings_.access_logs = true;
  std::vector<Line> lines = Log("GET", "/hello?a=1",
                                {{"X-Forwarded-For", "203.0.113.9:5000,10.0.0.1"},
                                 {"Referer", "http://r/"},
                                 {"User-Agent", "ua/1"},
                                 {"User-Agent", "ua/2"}},
                                Matched());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "");
  EXPECT_TRUE(lines[0].text.starts_with("203.0.113.9 - - [")) << lines[0].text;
  EXPECT_NE(lines[0].text.find("] \"GET /hello?a=1 HTTP/1.1 200 0\" "), std::string::npos)
      << lines[0].text;
  EXPECT_TRUE(lines[0].text.ends_with(" http://r/ ua/1")) << lines[0].text;
}

// An error-page record has no start time or elapsed time, so it shows year one and 0.000000; with
// no referrer or agent the line ends there.
TEST_F(RequestLogLinesTest, ErrorPageRecordHasZeroTimes) {
  settings_.access_logs = true;
  std::vector<Line> lines = Log("GET", "/nothing", {}, {}, 404);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "192.0.2.1 - - [01/Jan/0001 12:00:00] \"GET /nothing HTTP/1.1 404 0\" 0.000000");
}

TEST_F(RequestLogLinesTest, OtherFormatWritesJson) {
  settings_.access_logs = true;
  // JSON_FORMAT selects the JSON record, and the Remote-User header fills remote_user.
  settings_.access_logs_format = "JSON_FORMAT";
  std::vector<Line> lines = Log("POST", "/getuser", {{"Remote-User", "ann"}}, {}, 405);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, R"({"remote_addr":"192.0.2.1","request_time":"0001-01-01T00:00:00Z",)"
                           R"("request_method":"POST","request":"POST /getuser HTTP/1.1",)"
                           R"("server_protocol":"HTTP/1.1","host":"example","status":405,)"
                           R"("body_bytes_sent":0,"elapsed_time":0,"http_referrer":"",)"
                           R"("http_user_agent":"","remote_user":"ann"})");
}

// These paths, including /staticfiles and //robots.txt, leave neither a request record nor an
// error-page record until enable_static_logs is set.
TEST_F(RequestLogLinesTest, StaticPathsLeaveNoRecordUnlessEnabled) {
  settings_.access_logs = true;
  for (const char* path : {"/static/site.css", "/staticfiles", "/favicon.ico", "//robots.txt"}) {
    EXPECT_TRUE(Get(path, Matched("")).empty()) << path;
    EXPECT_TRUE(Log("GET", path, {}, {}, 403).empty()) << path;
  }
  settings_.enable_static_logs = true;
  EXPECT_EQ(Get("/static/site.css", Matched("")).size(), 1u);
}

}  // namespace
}  // namespace pergola::web
