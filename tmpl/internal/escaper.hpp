#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/status.hpp"
#include "tmpl/internal/context.hpp"
#include "tmpl/internal/node.hpp"

namespace pergola::tmpl::internal {

using TemplateMap = std::map<std::string, std::shared_ptr<const Template>, std::less<>>;

// A template bound to the escapers of one start context.
struct EscapedTemplate {
  std::shared_ptr<const Template> tree;  // null when escaping failed
  base::Status error;                    // why it failed, with file and line
  Context end;                           // the context at its end
};

// The escaped forms of a set, computed once. Keys are template names for the forms that start
// in HTML text and TemplateNode::target names for the others.
struct EscapeCache {
  std::once_flag once;
  std::map<std::string, EscapedTemplate, std::less<>> templates;
};

// Escapes every template of `templates` as it starts in HTML text, and every template that they
// call in the context of the call, into `cache`. A template that cannot be escaped, or that
// ends in a context other than HTML text, gets an error instead of a tree; templates that call
// it carry the same error. Not thread-safe: run it under the cache's once-flag.
void EscapeTemplates(const TemplateMap& templates, EscapeCache& cache);

// The name of the form of template `name` that starts in `context`.
std::string VariantName(std::string_view name, const Context& context);

}  // namespace pergola::tmpl::internal
