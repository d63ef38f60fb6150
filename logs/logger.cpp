#include "logs/logger.hpp"

#include <algorithm>
#include <charconv>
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

// The part of a source file's path after its last "/". Lines come from few places, so each
// thread keeps the last path it looked at with its base name.
std::string_view BaseName(const char* file) {
  struct Last {
    const char* file = nullptr;
    std::string_view base;
  };
  thread_local Last last;
  if (file != last.file) {
    std::string_view path = file;
    std::size_t slash = path.rfind('/');
    last = {file, slash == std::string_view::npos ? path : path.substr(slash + 1)};
  }
  return last.base;
}

// "[file:line] ", the file as its base name; "[???:0] " when the location is unknown.
void AppendLocation(std::string& out, const std::source_location& where) {
  if (*where.file_name() == '\0') {
    out += "[???:0] ";
    return;
  }
  // "[", the base name, then ":", the line number and "] " at once.
  char tail[24] = ":";
  char* end = std::to_chars(tail + 1, tail + sizeof tail - 2, where.line()).ptr;
  *end++ = ']';
  *end++ = ' ';
  out += '[';
  out += BaseName(where.file_name());
  out.append(tail, end);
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
