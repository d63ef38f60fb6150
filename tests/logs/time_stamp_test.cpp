/*
 * Checks the 24-byte time stamp that starts each log line, "yyyy/mm/dd hh:mm:ss.mmm " with a
 * trailing blank, both from fixed civil fields and against strftime for local times either side of
 * a second boundary.
 */
#include "logs/time_stamp.hpp"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace pergola::logs {
namespace {

// Builds the string from data() and size(), so exactly the stamp's bytes are compared.
std::string AsString(const TimeStamp& stamp) {
  return std::string(stamp.data(), stamp.size());
}

// std::tm counts years from 1900 and months from 0, so both are shifted here and callers pass
// plain calendar values.
std::tm Civil(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

TEST(TimeStampTest, FixedWidthFields) {
  // Every field is zero-padded to a fixed width: 7 milliseconds gives ".007" and year 5 gives
  // "0005", so each stamp is 24 bytes long.
  EXPECT_EQ(AsString(FormatTimeStamp(Civil(2019, 4, 1, 9, 5, 3), 7)), "2019/04/01 09:05:03.007 ");
  EXPECT_EQ(AsString(FormatTimeStamp(Civil(1999, 12, 31, 23, 59, 59), 999)),
            "1999/12/31 23:59:59.999 ");
  EXPECT_EQ(AsString(FormatTimeStamp(Civil(5, 1, 1, 0, 0, 0), 40)), "0005/01/01 00:00:00.040 ");
}

// Against the C library's formatter, across a second boundary, so that the per-thread cache of
// the last second is both hit and refreshed.
TEST(TimeStampTest, LocalTimeMatchesStrftime) {
  using namespace std::chrono;
  const auto base = system_clock::time_point(seconds(1554109503));
  // Offsets 0, 7 and 999 milliseconds stay in the base second, 1000 moves to the next one, and
  // 86,400,123 lands one day later with 123 milliseconds.
  for (auto offset : {milliseconds(0), milliseconds(7), milliseconds(999), milliseconds(1000),
                      milliseconds(86'400'123)}) {
    const auto when = base + offset;
    std::time_t second = system_clock::to_time_t(floor<seconds>(when));
    std::tm local{};
    localtime_r(&second, &local);
    char expected[32];
    std::size_t length = std::strftime(expected, sizeof expected, "%Y/%m/%d %H:%M:%S", &local);
    // The millisecond part is the time since the epoch modulo 1000; for the last offset that is
    // 123.
    int millis =
        static_cast<int>((duration_cast<milliseconds>(when.time_since_epoch()) % 1000).count());
    std::snprintf(expected + length, sizeof expected - length, ".%03d ", millis);
    EXPECT_EQ(AsString(LocalTimeStamp(when)), expected) << offset.count();
  }
}

}  // namespace
}  // namespace pergola::logs
