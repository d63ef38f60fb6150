#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/brief_mutex.hpp"
#include "logs/output.hpp"

namespace pergola::logs {

// The output named "console": each line, its time stamp first, goes to one file descriptor
// (standard output unless a test gives another) in a single write(2) made under the output's
// lock, so lines of different threads never mix. The level tag is coloured whether or not the
// descriptor is a terminal. A failed write is ignored: the console never reports a failure.
class ConsoleOutput : public Output {
 public:
  explicit ConsoleOutput(int fd = STDOUT_FILENO) : fd_(fd) {}

  // Applies the output's settings text: empty for the defaults, else a JSON object whose member
  // "level" (an integer) sets the level and "color" (a boolean) the colour switch; member names
  // match in any letter case and other members are ignored. Returns an error, and changes
  // nothing, for any other text or a member of the wrong kind. Call before the output is shared.
  base::Status Configure(std::string_view settings);

  // Thread-safe.
  base::Status Write(const LogLine& line) override;

  std::int64_t level() const { return level_; }
  bool color() const { return color_; }

 private:
  const int fd_;
  std::int64_t level_ = kAllLevels;
  bool color_ = true;
  base::BriefMutex mutex_;
  std::string buffer_;  // the line being put together, reused under mutex_
};

}  // namespace pergola::logs
