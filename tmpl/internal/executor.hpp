#pragma once

#include <span>
#include <string>

#include "base/status.hpp"
#include "tmpl/internal/escaper.hpp"
#include "tmpl/value.hpp"

namespace pergola::tmpl::internal {

// Template calls and nested blocks together are followed at most this deep while escaping and
// executing, so that a template that calls itself ends in an error instead of exhausting the
// stack (a level costs up to a few KiB of stack in a sanitizer build).
inline constexpr int kMaxExecDepth = 250;

// Executes the escaped template `tree` with `data` as "." and "$", appending to `out`; the other
// escaped forms of `escaped` serve {{template}} calls. Errors read "<file>:<line>: <what>".
// Reads the cache only, so several executions may run at the same time.
base::Status ExecuteTemplate(const EscapeCache& escaped, const Template& tree, const Value& data,
                             std::string& out);
// The same with the root fields as "." and "$" (TemplateSet::Execute tells how they are read).
base::Status ExecuteTemplate(const EscapeCache& escaped, const Template& tree,
                             std::span<const Field> fields, std::string& out);

}  // namespace pergola::tmpl::internal
