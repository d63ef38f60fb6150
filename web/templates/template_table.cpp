/*
 * Keeps prepared page templates by name and executes them; Store runs under the write side a
 * Writer already holds, and Execute optionally takes the read side for the whole execution.
 */
#include "web/templates/template_table.hpp"

#include <utility>

namespace pergola::web {

void TemplateTable::Writer::Store(std::string name, const tmpl::TemplateSet& set) {
  // Prepared before the move below, since `name` is still needed to pick the template.
  tmpl::TemplateSet::Prepared page = set.Prepare(name);
  table_.templates_.insert_or_assign(std::move(name), std::move(page));
}

std::optional<base::Status> TemplateTable::Execute(std::string_view name,
                                                   std::span<const tmpl::Field> data,
                                                   std::string& out, Locking locking) const {
  if (locking == Locking::kNone) return ExecuteUnlocked(name, data, out);
  // Held until ExecuteUnlocked returns, so a Store cannot replace the entry mid-execution.
  std::shared_lock lock(mutex_);
  return ExecuteUnlocked(name, data, out);
}

std::optional<base::Status> TemplateTable::ExecuteUnlocked(std::string_view name,
                                                           std::span<const tmpl::Field> data,
                                                           std::string& out) const {
  auto entry = templates_.find(name);
  if (entry == templates_.end()) return std::nullopt;
  return entry->second.Execute(data, out);
}

}  // namespace pergola::web
