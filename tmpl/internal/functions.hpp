#pragma once

#include <memory>
#include <string_view>

#include "tmpl/template_set.hpp"

namespace pergola::tmpl::internal {

// The built-in function `name` (not, len, index, slice, print, printf, println, eq, ne, lt, le,
// gt, ge, html, js, urlquery), or null. `and` and `or` are evaluated by the executor, since they
// stop at the first operand that decides. Thread-safe.
std::shared_ptr<const Function> FindBuiltin(std::string_view name);

}  // namespace pergola::tmpl::internal
