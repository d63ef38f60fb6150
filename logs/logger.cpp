#include "logs/logger.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "logs/console_output.hpp"
#include "logs/internal/write_all.hpp"

namespace pergola::logs {
namespace {

constexpr std::string_view kConsoleName = "console";

// A line buffer grown by one very long line is given back rather than kept.
constexpr std::size_t kMaxKeptLineBytes = 16 * 1024;

// Output names the logger knows; only the console is built here, the others are refused.
bool IsKnownOutputName(std::string_view name) {
  constexpr std::string_view kOthers[] = {"file", "multifile", "conn", "smtp", "slack", "jianliao"};
  return std::find(std::begin(kOthers), std::end(kOthers), name) != std::end(kOthers);
}

// "[file:line] ", the file as its base name; "[???:0] " when the location is unknown.
std::string LocationText(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (file.empty()) return "[???:0] ";
  std::size_t slash = file.rfind('/');
  std::string text = "[";
  text += slash == std::string_view::npos ? file : file.substr(slash + 1);
  text += ':';
  text += std::to_string(where.line());
  text += "] ";
  return text;
}

// Lines come from few places, often the same one many times over (a request's log record):
// each thread keeps the text of the last location it wrote.
void AppendLocation(std::string& out, const std::source_location& where) {
  struct Last {
    const char* file = nullptr;
    std::uint_least32_t line = 0;
    std::string text;
  };
  thread_local Last last;
  if (where.file_name() != last.file || where.line() != last.line) {
    last = {where.file_name(), where.line(), LocationText(where)};
  }
  out += last.text;
}

}  // namespace

Logger::Logger(int console_fd, int error_fd) : console_fd_(console_fd), error_fd_(error_fd) {
  outputs_.push_back({std::string(kConsoleName), std::make_unique<ConsoleOutput>(console_fd_)});
}

void Logger::Write(Level level, const Message& message, std::span<const Arg> args) {
  if (static_cast<int>(level) > level_) return;
  WriteLine(level, /*has_tag=*/true, MessageText(message, args), message.where);
}

void Logger::Raw(std::string_view line, std::source_location where) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  WriteLine(Level::kEmergency, /*has_tag=*/false, line, where);
}

void Logger::WriteLine(Level level, bool has_tag, std::string_view text,
                       std::source_location where) {
  // Each thread puts its lines together in a buffer of its own, kept from one line to the next
  // (outputs never log, so a line is done with it before the next one starts).
  thread_local std::string body;
  body.clear();
  if (location_on()) AppendLocation(body, where);
  body += prefix_;
  body += ' ';
  body += text;
  const LogLine line{level, has_tag, body, std::chrono::system_clock::now()};
  std::shared_lock lock(outputs_mutex_);
  if (!configured_ && outputs_.empty()) {
    lock.unlock();
    EnsureDefaultOutput();
    lock.lock();
  }
  for (const NamedOutput& named : outputs_) {
    base::Status status = named.output->Write(line);
    if (!status.ok()) {
      const Arg args[] = {named.name, status};
      internal::WriteAll(error_fd_, Format("unable to WriteMsg to adapter:%v,error:%v\n", args));
    }
  }
  if (body.capacity() > kMaxKeptLineBytes) body = std::string();
}

// A logger that lost its outputs without being given new ones writes to a fresh console output
// with its defaults; one that was configured without any writes nowhere.
void Logger::EnsureDefaultOutput() {
  std::unique_lock lock(outputs_mutex_);
  if (configured_ || !outputs_.empty()) return;
  outputs_.push_back({std::string(kConsoleName), std::make_unique<ConsoleOutput>(console_fd_)});
}

void Logger::ResetOutputs() {
  std::unique_lock lock(outputs_mutex_);
  for (const NamedOutput& named : outputs_) named.output->Flush();
  outputs_.clear();
  configured_ = false;
}

base::Status Logger::SetOutput(std::string_view name, std::string_view settings,
                               const LineSink& standard_error) {
  {
    std::unique_lock lock(outputs_mutex_);
    configured_ = true;
  }
  const Arg quoted_name[] = {name};
  if (name != kConsoleName) {
    return base::Status::Error(
        IsKnownOutputName(name)
            ? Format("logs: the log output %q is not available in this build", quoted_name)
            : Format("logs: unknown adaptername %q (forgotten Register?)", quoted_name));
  }
  auto console = std::make_unique<ConsoleOutput>(console_fd_);
  base::Status status = console->Configure(settings);
  if (!status.ok()) {
    if (standard_error) {
      standard_error("logs: setting up the console output failed: " + status.message() + "\n");
    }
    return status;
  }
  AddOutput(std::string(name), std::move(console));
  return {};
}

void Logger::AddOutput(std::string name, std::unique_ptr<Output> output) {
  std::unique_lock lock(outputs_mutex_);
  configured_ = true;
  auto same = std::find_if(outputs_.begin(), outputs_.end(),
                           [&](const NamedOutput& named) { return named.name == name; });
  if (same != outputs_.end()) {
    same->output->Flush();
    same->output = std::move(output);
  } else {
    outputs_.push_back({std::move(name), std::move(output)});
  }
}

std::vector<std::string> Logger::OutputNames() const {
  std::shared_lock lock(outputs_mutex_);
  std::vector<std::string> names;
  for (const NamedOutput& named : outputs_) names.push_back(named.name);
  return names;
}

void Logger::SetLocation(bool on, int depth) {
  location_depth_ = depth;
  location_on_.store(on, std::memory_order_relaxed);
}

Logger& DefaultLogger() {
  // Never destroyed: connection threads may still log while the process exits.
  alignas(Logger) static unsigned char storage[sizeof(Logger)];
  static Logger* const logger = std::construct_at(reinterpret_cast<Logger*>(storage));
  return *logger;
}

}  // namespace pergola::logs
