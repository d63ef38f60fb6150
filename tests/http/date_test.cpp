/*
 * Tests formatting times as HTTP dates of the fixed size kHttpDateSize, and parsing the three date
 * layouts. It uses fixed rows and a sweep compared with the C library's gmtime_r and strftime.
 */
#include "http/date.hpp"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

// The leading x checks that AppendHttpDate appends after existing text and writes exactly
// kHttpDateSize bytes.
std::string HttpDate(std::time_t time) {
  std::string out = "x";
  AppendHttpDate(time, out);
  EXPECT_EQ(out.size(), 1 + kHttpDateSize);
  return out.substr(1);
}

TEST(DateTest, AppendHttpDate) {
  // As the paired rows show, times before the first second of year 0 or after the last second of
  // year 9999 are clamped to those ends.
  const std::vector<std::pair<std::time_t, std::string>> cases = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {-62167219200, "Sat, 01 Jan 0000 00:00:00 GMT"},
      {-62167219201, "Sat, 01 Jan 0000 00:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {253402300800, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(HttpDate(time), text) << time;
}

// The C library, with its own calendar code, as the reference over a wide spread of times.
TEST(DateTest, AppendHttpDateAgreesWithGmtime) {
  for (std::time_t time = -2208988800; time < 32503680000; time += 7777777 + 3601) {
    std::tm parts{};
    ASSERT_NE(gmtime_r(&time, &parts), nullptr);
    char expected[64];
    // strftime writes English day and month names because the program runs in the C locale unless
    // it sets another. Each text must also parse back to the same time.
    std::strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    ASSERT_EQ(HttpDate(time), expected) << time;
    ASSERT_EQ(ParseHttpDate(expected), time) << expected;
  }
}

TEST(DateTest, ParseHttpDate) {
  // The accepted layouts are the comma form with a four-digit year, the dashed form with a full
  // weekday name and a two-digit year, and the asctime form with its day padded by a blank or a
  // zero. Names, GMT and field widths must be exact. Impossible dates and times are refused, and
  // nothing may trail.
  const std::vector<std::pair<std::string, std::optional<std::time_t>>> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 06 08:49:37 1994", 784111777},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Wednesday, 31-Dec-68 00:00:00 GMT", 3124137600},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Mon, 06 Nov 1994 08:49:37 GMT", 784111777},  // the weekday is not cross-checked
      {"", std::nullopt},
      {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Mon, 29 Feb 1900 00:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 23:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 23:59:60 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 94", std::nullopt},
  };
  for (const auto& [text, time] : cases) EXPECT_EQ(ParseHttpDate(text), time) << text;
}

}  // namespace
}  // namespace pergola::http
