#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "tmpl/template_set.hpp"

namespace pergola::web {

// The template table of the views folder: template name to that page's template, prepared from
// the template set built for its file.
//
// Its reader/writer lock: the write side is held while one page file's set is built and stored
// (Writer); the read side, when asked for, from the lookup to the end of an execution. In run
// mode "prod" the table is written only before serving starts, so executions take no lock; in
// run mode "dev" re-reads replace entries while requests run, so executions take the read side.
//
//   { TemplateTable::Writer writer = table.Lock(); writer.Store("index.tpl", set); }
//   std::optional<base::Status> done = table.Execute("index.tpl", data, page, kReadSide);
class TemplateTable {
 public:
  enum class Locking { kNone, kReadSide };

  // The write side of the lock, held until the Writer goes; released on every way out.
  class Writer {
   public:
    // Adds the template `name` of `set` under `name`, replacing an entry of that name.
    void Store(std::string name, const tmpl::TemplateSet& set);

   private:
    friend class TemplateTable;
    explicit Writer(TemplateTable& table) : table_(table), lock_(table.mutex_) {}

    TemplateTable& table_;
    std::unique_lock<std::shared_mutex> lock_;
  };

  TemplateTable() = default;
  TemplateTable(const TemplateTable&) = delete;
  TemplateTable& operator=(const TemplateTable&) = delete;

  // Takes the write side; blocks while executions under the read side or another writer run.
  Writer Lock() { return Writer(*this); }

  // Executes the template `name` (compared byte for byte) of the entry `name` with `data` as the
  // root fields, appending the page to `out`. std::nullopt when the table has no such entry;
  // otherwise the engine's outcome (on an error `out` is unchanged). With kNone the caller
  // vouches that nothing writes the table meanwhile. Thread-safe under that rule.
  std::optional<base::Status> Execute(std::string_view name, std::span<const tmpl::Field> data,
                                      std::string& out, Locking locking) const;

 private:
  std::optional<base::Status> ExecuteUnlocked(std::string_view name,
                                              std::span<const tmpl::Field> data,
                                              std::string& out) const;

  mutable std::shared_mutex mutex_;
  std::map<std::string, tmpl::TemplateSet::Prepared, std::less<>> templates_;
};

}  // namespace pergola::web
