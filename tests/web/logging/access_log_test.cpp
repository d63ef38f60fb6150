/*
 * Tests the access-log formatters ApacheAccessLine, JsonAccessLine and Rfc3339LocalTime, and also
 * IsStaticLogPath. Each time-dependent test sets TZ through ScopedTimeZone, so the expected text
 * depends only on the POSIX zone string. The Apache line has a fixed field order, a twelve-hour
 * clock without marker, elapsed seconds to six decimals and trimmed ends. The JSON line has a
 * fixed member order, no blanks, and bytes that are not UTF-8 replaced. A missing start time
 * prints as year one in any zone.
 */
#include "web/logging/access_log.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pergola::web {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Sets the process's time zone (a POSIX TZ text, no zone database needed) for one test. The
// formatter keeps the last second it broke down per thread, so no moment below is used under
// two different zones.
class ScopedTimeZone {
 public:
  // Remembers whether TZ was set at all, so the destructor can unset it instead of leaving a value
  // behind.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) old_ = old;
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ; without it local time would stay in the previous zone.
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_.has_value()) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

system_clock::time_point At(year_month_day day, nanoseconds time_of_day) {
  return time_point_cast<system_clock::duration>(sys_days(day) + time_of_day);
}

// Tests copy this record and change single fields; it starts at 15:04:05.123456789 UTC and lasts
// 1234567ns.
AccessRecord SampleRecord() {
  return {
      .remote_addr = "192.0.2.7",
      .start_time = At(2024y / March / 5, 15h + 4min + 5s + 123456789ns),
      .method = "GET",
      .target = "/hello?a=1",
      .protocol = "HTTP/1.1",
      .host = "example.com",
      .status = 200,
      .elapsed = 1234567ns,
      .referrer = "http://ref.example/",
      .user_agent = "curl/8.0",
      .remote_user = "",
  };
}

// Checks only a substring, so a test can pin one field without spelling out the whole line.
void ExpectInLine(const AccessRecord& record, const std::string& text) {
  std::string line = ApacheAccessLine(record);
  EXPECT_NE(line.find(text), std::string::npos) << line;
}

struct StaticPathCase {
  const char* name;
  const char* path;
  bool is_static;
};

class StaticLogPathTest : public ::testing::TestWithParam<StaticPathCase> {};

TEST_P(StaticLogPathTest, UsesCleanedPathAndPlainPrefix) {
  const std::vector<StaticDirEntry> dirs{{"/static", "static"}};
  EXPECT_EQ(IsStaticLogPath(GetParam().path, dirs), GetParam().is_static);
}

// The path is cleaned first (repeated slashes, . and .., a trailing slash) and then compared as a
// plain prefix, so /staticfiles counts and /static/../secret.txt does not; favicon.ico and
// robots.txt count only at the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, StaticLogPathTest,
    ::testing::Values(StaticPathCase{"UnderPrefix", "/static/site.css", true},
                      StaticPathCase{"PrefixItself", "/static", true},
                      StaticPathCase{"PrefixWithoutSegmentBoundary", "/staticfiles", true},
                      StaticPathCase{"RepeatedSlashes", "//static//css/./a.css", true},
                      StaticPathCase{"Favicon", "/favicon.ico", true},
                      StaticPathCase{"RobotsWithTrailingSlash", "/robots.txt/", true},
                      StaticPathCase{"RootFileOnlyAtRoot", "/x/favicon.ico", false},
                      StaticPathCase{"PrefixNotAtStart", "/x/static/a.css", false},
                      StaticPathCase{"DotDotLeavesPrefix", "/static/../secret.txt", false},
                      StaticPathCase{"Route", "/hello", false}, StaticPathCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StaticLogPathTest, TakesPrefixesFromTheStaticDirMap) {
  const std::vector<StaticDirEntry> dirs{{"/assets", "public"}, {"/img", "images"}};
  EXPECT_TRUE(IsStaticLogPath("/img/a.png", dirs));
  EXPECT_TRUE(IsStaticLogPath("/assets", dirs));
  EXPECT_FALSE(IsStaticLogPath("/static/a.css", dirs));
  // favicon.ico counts even with no static dirs.
  EXPECT_TRUE(IsStaticLogPath("/favicon.ico", {}));
}

TEST(ApacheAccessLineTest, WritesFieldsInOrder) {
  ScopedTimeZone utc("UTC0");
  // 15:04 prints as 03:04, and 1234567ns rounds to 0.001235 seconds.
  EXPECT_EQ(ApacheAccessLine(SampleRecord()),
            "192.0.2.7 - - [05/Mar/2024 03:04:05] \"GET /hello?a=1 HTTP/1.1 200 0\" 0.001235 "
            "http://ref.example/ curl/8.0");
}

// An empty referrer and agent drop off the end. An empty address leaves the line starting at the
// dash fields, while the empty referrer in the middle still leaves two blanks before ua, whose
// trailing blank is trimmed.
TEST(ApacheAccessLineTest, TrimsBothEnds) {
  ScopedTimeZone utc("UTC0");
  AccessRecord record = SampleRecord();
  record.referrer = "";
  record.user_agent = "";
  EXPECT_EQ(ApacheAccessLine(record),
            "192.0.2.7 - - [05/Mar/2024 03:04:05] \"GET /hello?a=1 HTTP/1.1 200 0\" 0.001235");
  record.remote_addr = "";
  record.user_agent = "ua ";
  EXPECT_EQ(ApacheAccessLine(record),
            "- - [05/Mar/2024 03:04:05] \"GET /hello?a=1 HTTP/1.1 200 0\" 0.001235  ua");
}

TEST(ApacheAccessLineTest, UsesTwelveHourClockWithoutMarker) {
  ScopedTimeZone utc("UTC0");
  struct Case {
    nanoseconds time_of_day;
    const char* clock;
  };
  // Hours 0 and 12 both print as 12, and hour 13 prints as 01.
  const Case cases[] = {
      {0h + 30min, "12:30:00"}, {9h + 1s, "09:00:01"},           {12h + 7s, "12:00:07"},
      {13h, "01:00:00"},        {23h + 59min + 59s, "11:59:59"},
  };
  int day = 1;
  for (const Case& c : cases) {
    AccessRecord record = SampleRecord();
    // Each case gets its own day, so no two cases share a moment.
    record.start_time = At(2023y / January / day++, c.time_of_day);
    ExpectInLine(record, std::string(" ") + c.clock + "] ");
  }
}

TEST(ApacheAccessLineTest, RoundsElapsedToSixDecimals) {
  ScopedTimeZone utc("UTC0");
  struct Case {
    nanoseconds elapsed;
    const char* seconds;
  };
  // Half a microsecond rounds up (500ns gives 0.000001, 499ns gives 0), and 61.9999996 seconds
  // carries over to 62.000000.
  const Case cases[] = {
      {0ns, "0.000000"},
      {499ns, "0.000000"},
      {500ns, "0.000001"},
      {2500ms, "2.500000"},
      {61s + 999999600ns, "62.000000"},
  };
  for (const Case& c : cases) {
    AccessRecord record = SampleRecord();
    record.elapsed = c.elapsed;
    ExpectInLine(record, std::string("\" ") + c.seconds + " ");
  }
}

// With no start time, midnight of year one prints as 12:00:00 even under EST5, so the zero time is
// not shifted by the zone.
TEST(ApacheAccessLineTest, ZeroStartTimeIsTheSameInEveryZone) {
  ScopedTimeZone east("EST5");
  AccessRecord record = SampleRecord();
  record.start_time = std::nullopt;
  record.elapsed = 0ns;
  EXPECT_EQ(ApacheAccessLine(record),
            "192.0.2.7 - - [01/Jan/0001 12:00:00] \"GET /hello?a=1 HTTP/1.1 200 0\" 0.000000 "
            "http://ref.example/ curl/8.0");
}

struct Rfc3339Case {
  const char* name;
  const char* zone;
  std::optional<system_clock::time_point> when;
  const char* text;
};

class Rfc3339LocalTimeTest : public ::testing::TestWithParam<Rfc3339Case> {};

TEST_P(Rfc3339LocalTimeTest, FormatsLocalTime) {
  ScopedTimeZone zone(GetParam().zone);
  EXPECT_EQ(Rfc3339LocalTime(GetParam().when), GetParam().text);
}

// Trailing zeros of the nine-digit fraction are dropped, and a whole second has no fraction. UTC
// writes Z and other zones a signed hh:mm offset, so 03:00:00.5 UTC under EST5 becomes
// 22:00:00.5-05:00 on the day before.
INSTANTIATE_TEST_SUITE_P(
    Times, Rfc3339LocalTimeTest,
    ::testing::Values(Rfc3339Case{"NineDigitsUtc", "UTC0",
                                  At(2024y / March / 5, 15h + 4min + 5s + 123456789ns),
                                  "2024-03-05T15:04:05.123456789Z"},
                      Rfc3339Case{"TrailingZerosDropped", "UTC0", At(2024y / April / 1, 1s + 120ms),
                                  "2024-04-01T00:00:01.12Z"},
                      Rfc3339Case{"WholeSecondHasNoFraction", "UTC0", At(2024y / April / 2, 23h),
                                  "2024-04-02T23:00:00Z"},
                      Rfc3339Case{"WestOfUtc", "EST5", At(2024y / April / 3, 3h + 500ms),
                                  "2024-04-02T22:00:00.5-05:00"},
                      Rfc3339Case{"HalfHourOffset", "IST-5:30", At(2024y / April / 4, 0h),
                                  "2024-04-04T05:30:00+05:30"},
                      Rfc3339Case{"ZeroTime", "EST5", std::nullopt, "0001-01-01T00:00:00Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonAccessLineTest, WritesMembersInOrderWithoutBlanks) {
  ScopedTimeZone utc("UTC0");
  AccessRecord record = SampleRecord();
  record.target = "/a?x=<b>&y";
  record.status = 404;
  record.user_agent = "say \"hi\" <ua>";
  record.remote_user = "ann";
  // Quotes are escaped while <, > and & stay literal; status, body bytes and elapsed (in whole
  // nanoseconds) are bare numbers.
  EXPECT_EQ(JsonAccessLine(record),
            R"({"remote_addr":"192.0.2.7","request_time":"2024-03-05T15:04:05.123456789Z",)"
            R"("request_method":"GET","request":"GET /a?x=<b>&y HTTP/1.1",)"
            R"("server_protocol":"HTTP/1.1","host":"example.com","status":404,)"
            R"("body_bytes_sent":0,"elapsed_time":1234567,)"
            R"("http_referrer":"http://ref.example/","http_user_agent":"say \"hi\" <ua>",)"
            R"("remote_user":"ann"})");
}

TEST(JsonAccessLineTest, ReplacesBytesThatAreNotUtf8) {
  ScopedTimeZone utc("UTC0");
  AccessRecord record = SampleRecord();
  record.user_agent = "a\xff\x01z";
  std::string line = JsonAccessLine(record);
  EXPECT_NE(line.find("\"http_user_agent\":\"a\xef\xbf\xbd\\u0001z\""), std::string::npos) << line;
}

}  // namespace
}  // namespace pergola::web
