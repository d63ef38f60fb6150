#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "logs/logger.hpp"

namespace pergola::logs {

// A plain line logger for a named component: each message, after the prefix "[NAME] " (the name
// in upper case), goes to a logger's raw-line entry, so it carries no level tag and no time stamp
// of its own beyond the console's. A message of several lines stays one write.
class ErrorLog {
 public:
  ErrorLog(Logger& logger, std::string_view name);

  // Writes `message`; a line end is added where it lacks one. The location part, when the
  // logger's switch is on, names `where`. Thread-safe.
  void Write(std::string_view message,
             std::source_location where = std::source_location::current());

  const std::string& prefix() const { return prefix_; }

 private:
  Logger& logger_;
  const std::string prefix_;
};

// The error log of `name` on the default logger ("HTTP" for the HTTP server's own messages): made
// on the first request for that name and kept for the life of the process, so the same name
// always gives the same object. Thread-safe (a table under a reader/writer lock).
ErrorLog& ServerErrorLog(std::string_view name);

}  // namespace pergola::logs
