/*
 * Gives each component name one ErrorLog that writes prefixed raw lines on the default logger.
 * ServerErrorLog looks the name up under a shared lock first and takes the exclusive lock only to
 * create a missing entry. Entries are never removed, so a returned reference stays valid.
 */
#include "logs/error_log.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/ascii.hpp"

namespace pergola::logs {
namespace {

struct ErrorLogTable {
  std::shared_mutex mutex;
  // unique_ptr keeps each ErrorLog at one address while the map grows.
  std::map<std::string, std::unique_ptr<ErrorLog>, std::less<>> logs;
};

ErrorLogTable& Table() {
  // Never destroyed, like the default logger that its entries write to.
  alignas(ErrorLogTable) static unsigned char storage[sizeof(ErrorLogTable)];
  static ErrorLogTable* const table = std::construct_at(reinterpret_cast<ErrorLogTable*>(storage));
  return *table;
}

}  // namespace

ErrorLog::ErrorLog(Logger& logger, std::string_view name)
    : logger_(logger), prefix_("[" + base::ToUpper(name) + "] ") {}

void ErrorLog::Write(std::string_view message, std::source_location where) {
  std::string line;
  line.reserve(prefix_.size() + message.size() + 1);
  line += prefix_;
  line += message;
  // An empty message still gets the line end, and Raw strips one trailing line end again.
  if (message.empty() || message.back() != '\n') line += '\n';
  logger_.Raw(line, where);
}

ErrorLog& ServerErrorLog(std::string_view name) {
  ErrorLogTable& table = Table();
  {
    std::shared_lock lock(table.mutex);
    auto found = table.logs.find(name);
    if (found != table.logs.end()) return *found->second;
  }
  std::unique_lock lock(table.mutex);
  // Another thread may have made the entry between the two locks; operator[] then finds it, and
  // the null check keeps it.
  auto& slot = table.logs[std::string(name)];
  if (!slot) slot = std::make_unique<ErrorLog>(DefaultLogger(), name);
  return *slot;
}

}  // namespace pergola::logs
