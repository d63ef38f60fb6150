#include "logs/console_output.hpp"

#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "logs/internal/write_all.hpp"
#include "logs/time_stamp.hpp"

namespace pergola::logs {
namespace {

// A buffer grown by one long line is given back rather than kept for the life of the process.
constexpr std::size_t kMaxKeptBuffer = 64 * 1024;

}  // namespace

base::Status ConsoleOutput::Configure(std::string_view settings) {
  if (settings.empty()) return {};
  nlohmann::json json = nlohmann::json::parse(settings, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return base::Status::Error("console settings are not valid JSON");
  if (!json.is_object()) return base::Status::Error("console settings are not a JSON object");
  std::int64_t level = level_;
  bool color = color_;
  for (const auto& [name, value] : json.items()) {
    if (base::EqualsIgnoreCase(name, "level")) {
      if (!value.is_number_integer() ||
          (value.is_number_unsigned() &&
           value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())) {
        return base::Status::Error("console settings: \"level\" is not an integer");
      }
      level = value.get<std::int64_t>();
    } else if (base::EqualsIgnoreCase(name, "color")) {
      if (!value.is_boolean()) {
        return base::Status::Error("console settings: \"color\" is not a boolean");
      }
      color = value.get<bool>();
    }
  }
  level_ = level;
  color_ = color;
  return {};
}

base::Status ConsoleOutput::Write(const LogLine& line) {
  if (static_cast<std::int64_t>(line.level) > level_) return {};
  // The time stamp is made before the lock, so lines of different threads may appear slightly
  // out of time order, but the lock is held no longer than the copy and the write.
  TimeStamp stamp = LocalTimeStamp(line.when);
  std::lock_guard lock(mutex_);
  buffer_.assign(stamp.data(), stamp.size());
  if (line.has_tag) {
    buffer_ += color_ ? ColouredLevelTag(line.level) : LevelTag(line.level);
    buffer_ += ' ';
  }
  buffer_ += line.body;
  buffer_ += '\n';
  internal::WriteAll(fd_, buffer_);
  if (buffer_.capacity() > kMaxKeptBuffer) buffer_ = std::string();
  return {};
}

}  // namespace pergola::logs
