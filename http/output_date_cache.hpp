#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "http/date.hpp"

namespace pergola::http {

// The "Date" value of answers, formatted once per second instead of once per answer.
//
// Not thread-safe: each event loop keeps its own.
class DateCache {
 public:
  // The current time as an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"). The view stays valid
  // until the next call.
  std::string_view Now() {
    // The precise clock, not time(): glibc answers time() from the coarse clock, which lags by
    // up to a scheduler tick and would name the second before for the first milliseconds of one.
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    if (now != second_ || text_.empty()) {
      second_ = now;
      text_.clear();
      AppendHttpDate(now, text_);
    }
    return text_;
  }

 private:
  std::time_t second_ = 0;
  std::string text_;
};

}  // namespace pergola::http
