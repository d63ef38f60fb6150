#pragma once

#include <array>
#include <chrono>
#include <ctime>

namespace pergola::logs {

// "2019/04/01 09:05:03.007 ": year, month, day, hour (24-hour clock), minute, second and
// milliseconds in fixed widths, then one blank.
inline constexpr std::size_t kTimeStampSize = 24;
using TimeStamp = std::array<char, kTimeStampSize>;

// The time stamp of the broken-down time `local` with `milliseconds` (0 to 999). Built from a
// two-digit table, not by a date formatter. A year outside 0 to 9999 is written modulo 10000.
TimeStamp FormatTimeStamp(const std::tm& local, int milliseconds);

// The time stamp of `when` in local time. Thread-safe; each thread keeps the last second it
// broke down, so the time zone is consulted once per second and thread, not once per line.
TimeStamp LocalTimeStamp(std::chrono::system_clock::time_point when);

}  // namespace pergola::logs
