#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/brief_shared_mutex.hpp"
#include "base/status.hpp"
#include "logs/arg.hpp"
#include "logs/level.hpp"
#include "logs/message_text.hpp"
#include "logs/output.hpp"

// The console logger: one line per event, written by the thread that logs it.
//
//   logs::Informational("http server Running on http://%s", address);
//   logs::Critical("ListenAndServe: ", error);
//
// A level line reads: the time stamp (see time_stamp.hpp), the level tag in its colour, a blank,
// then, with the location switch on, "[file:line] ", then the prefix (empty), a blank and the
// message text. A raw line has no tag.
namespace pergola::logs {

class Logger {
 public:
  // A logger with the single console output "console" writing to `console_fd`; lines that name
  // failed outputs go to `error_fd`. The location switch is off.
  explicit Logger(int console_fd = STDOUT_FILENO, int error_fd = STDERR_FILENO);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Writes a level line unless `level` is above the logger's level. Thread-safe.
  void Write(Level level, const Message& message, std::span<const Arg> args);

  // The same with the arguments as they come: logger.Log(Level::kError, "%d left", 3).
  template <class... A>
  void Log(Level level, const Message& message, const A&... args) {
    const std::array<Arg, sizeof...(A)> list{Arg(args)...};
    Write(level, message, list);
  }

  // The raw-line entry: `line` without one trailing line end, with no tag, at level emergency so
  // that no level drops it. The location part, when on, names `where`. Thread-safe.
  void Raw(std::string_view line, std::source_location where = std::source_location::current());

  // Output set-up, for start-up only (it takes the logger's lock against concurrent writers).
  //
  // Flushes and closes every output; the logger is no longer configured, so that it makes the
  // console output with its defaults again on its next line unless SetOutput() is called.
  void ResetOutputs();
  // Creates the output `name` from its settings text and adds it. Marks the logger configured
  // whatever the result. "console" is the one output this build has; another known name
  // ("file", "multifile", "conn", "smtp", "slack", "jianliao") fails as not available, any other
  // name with "logs: unknown adaptername %q (forgotten Register?)". Settings that the console
  // output rejects write one line to `standard_error` before the error is returned.
  base::Status SetOutput(std::string_view name, std::string_view settings,
                         const LineSink& standard_error);
  // Adds an output made elsewhere (tests capture lines this way) and marks the logger configured.
  void AddOutput(std::string name, std::unique_ptr<Output> output);
  // The names of the outputs, in the order they were added.
  std::vector<std::string> OutputNames() const;

  // The location switch, and the depth of call levels between the line-writing step and the
  // location it names. The location is captured where a Message is made (its caller's line), so
  // the depth is kept for the record and does not move it.
  void SetLocation(bool on, int depth);
  bool location_on() const { return location_on_.load(std::memory_order_relaxed); }
  int location_depth() const { return location_depth_; }

  // The prefix before the message text's blank; empty unless set. Set it at start-up only.
  void set_prefix(std::string prefix) { prefix_ = std::move(prefix); }
  // Lines above `level` are dropped; 7 (debug, every line) unless set. Set it at start-up only.
  void set_level(int level) { level_ = level; }

 private:
  struct NamedOutput {
    std::string name;
    std::unique_ptr<Output> output;
  };

  void WriteLine(Level level, bool has_tag, std::string_view text, std::source_location where);
  void EnsureDefaultOutput();

  const int console_fd_;
  const int error_fd_;
  int level_ = kAllLevels;
  std::atomic<bool> location_on_{false};
  int location_depth_ = 0;
  std::string prefix_;
  mutable base::BriefSharedMutex outputs_mutex_;  // writers share it; set-up takes it alone
  std::vector<NamedOutput> outputs_;
  bool configured_ = false;
};

// The framework's single application logger, writing to standard output. Made on first use;
// lives until the process ends. Thread-safe.
Logger& DefaultLogger();

// Entries on the default logger.
template <class... A>
void Critical(const Message& message, const A&... args) {
  DefaultLogger().Log(Level::kCritical, message, args...);
}
template <class... A>
void Error(const Message& message, const A&... args) {
  DefaultLogger().Log(Level::kError, message, args...);
}
template <class... A>
void Warning(const Message& message, const A&... args) {
  DefaultLogger().Log(Level::kWarning, message, args...);
}
template <class... A>
void Informational(const Message& message, const A&... args) {
  DefaultLogger().Log(Level::kInformational, message, args...);
}
template <class... A>
void Debug(const Message& message, const A&... args) {
  DefaultLogger().Log(Level::kDebug, message, args...);
}
// The raw-line entry of the default logger.
inline void Raw(std::string_view line,
                std::source_location where = std::source_location::current()) {
  DefaultLogger().Raw(line, where);
}

}  // namespace pergola::logs
