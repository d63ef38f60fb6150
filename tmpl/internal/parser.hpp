#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/status.hpp"
#include "tmpl/internal/node.hpp"

namespace pergola::tmpl::internal {

// Finds a function by name for a template call; null when there is none.
using FunctionLookup = std::function<std::shared_ptr<const Function>(std::string_view name)>;

struct Syntax {
  std::string_view left_delim;
  std::string_view right_delim;
  FunctionLookup functions;
};

// Templates nest their controls and parentheses at most this deep, so that parsing, escaping
// and executing a hostile text cannot exhaust the stack.
inline constexpr int kMaxNestingDepth = 100;

// Parses `text` as the template `name`. The result holds that template first, then every
// {{define}} and {{block}} of the text in text order; their `file` is `name`. Variables and
// functions are checked here, so execution never meets an undefined one. Errors read
// "<name>:<line>: <what went wrong>".
base::Result<std::vector<Template>> ParseTemplates(std::string_view name, std::string_view text,
                                                   const Syntax& syntax);

}  // namespace pergola::tmpl::internal
