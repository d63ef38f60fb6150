#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "base/status.hpp"
#include "logs/level.hpp"

namespace pergola::logs {

// Receives whole lines for standard error, each with its line end ("...\n").
using LineSink = std::function<void(std::string_view)>;

// A sink that writes each line to descriptor 2 in one write(2). Thread-safe.
LineSink StandardErrorSink();

// One line as the logger hands it to its outputs.
struct LogLine {
  // The line's level; a raw line comes as kEmergency, so no output level of 0 or more drops it.
  Level level = Level::kEmergency;
  // True for a level line, which an output heads with the level's tag and a blank.
  bool has_tag = false;
  // Everything after the tag: the location part when it is on, the prefix, a blank and the
  // message text. Owned by the logger for the duration of Write().
  std::string_view body;
  std::chrono::system_clock::time_point when;
};

// A destination of log lines. Write() is called from any thread at the same time and must
// serialise what it needs itself.
class Output {
 public:
  virtual ~Output() = default;
  // Writes `line`, or drops it when its level is above the output's own. A failed Status is named
  // by the logger on standard error; the line is then lost for this output. Must not log through
  // the logger that calls it.
  virtual base::Status Write(const LogLine& line) = 0;
  // Writes out whatever the output still holds; called before the output is closed.
  virtual void Flush() {}
};

}  // namespace pergola::logs
