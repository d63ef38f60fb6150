/*
 * Writes local time stamps as fixed-width text from a two-digit table built at compile time.
 * LocalTimeStamp keeps, per thread, the stamp of the last second it broke down with localtime_r,
 * reusing it within that second and writing only the milliseconds afresh.
 */
#include "logs/time_stamp.hpp"

#include <cstring>

namespace pergola::logs {
namespace {

// "00" "01" ... "99": two digits of a value below 100 by one lookup.
constexpr std::array<char, 200> MakeTwoDigits() {
  std::array<char, 200> table{};
  // Value i takes bytes 2*i and 2*i+1: 7 gives "07".
  for (int i = 0; i < 100; ++i) {
    table[2 * i] = static_cast<char>('0' + i / 10);
    table[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return table;
}
constexpr std::array<char, 200> kTwoDigits = MakeTwoDigits();

void PutTwoDigits(char* at, int value) {
  // Only the last two digits are written: 2019 writes "19".
  std::memcpy(at, &kTwoDigits[2 * (value % 100)], 2);
}

// Where the three millisecond digits start in "YYYY/MM/DD hh:mm:ss.mmm ".
constexpr std::size_t kMillisecondsAt = 20;

void PutMilliseconds(TimeStamp& out, int milliseconds) {
  // Hundreds digit, then the last two: 7 writes "007".
  out[kMillisecondsAt] = static_cast<char>('0' + milliseconds / 100 % 10);
  PutTwoDigits(&out[kMillisecondsAt + 1], milliseconds);
}

struct SecondCache {
  std::time_t second = -1;
  TimeStamp stamp{};
};

}  // namespace

TimeStamp FormatTimeStamp(const std::tm& local, int milliseconds) {
  TimeStamp out;
  int year = (local.tm_year + 1900) % 10000;
  // A negative year keeps its sign under %: -5 becomes 9995.
  if (year < 0) year += 10000;
  PutTwoDigits(&out[0], year / 100);
  PutTwoDigits(&out[2], year);
  out[4] = '/';
  PutTwoDigits(&out[5], local.tm_mon + 1);
  out[7] = '/';
  PutTwoDigits(&out[8], local.tm_mday);
  out[10] = ' ';
  PutTwoDigits(&out[11], local.tm_hour);
  out[13] = ':';
  PutTwoDigits(&out[14], local.tm_min);
  out[16] = ':';
  PutTwoDigits(&out[17], local.tm_sec);
  out[19] = '.';
  PutMilliseconds(out, milliseconds);
  out[23] = ' ';
  return out;
}

TimeStamp LocalTimeStamp(std::chrono::system_clock::time_point when) {
  thread_local SecondCache cache;
  auto since_epoch = when.time_since_epoch();
  // Flooring keeps the milliseconds within 0 to 999 before the epoch as well: -0.5 s gives second
  // -1 and 500 ms.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  int milliseconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count());
  std::time_t second = static_cast<std::time_t>(seconds.count());
  if (second != cache.second) {
    std::tm local{};
    localtime_r(&second, &local);
    // Cached with zero milliseconds; each call writes its own below.
    cache.stamp = FormatTimeStamp(local, 0);
    cache.second = second;
  }
  TimeStamp out = cache.stamp;
  PutMilliseconds(out, milliseconds);
  return out;
}

}  // namespace pergola::logs
