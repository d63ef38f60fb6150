/*
 * Keeps the function table, the template map and the escape cache behind shared pointers and
 * replaces each one whole instead of editing it. AddFunction and Parse build a new map from a copy
 * of the current one and swap it in, so copies of the set still holding the old maps are
 * unaffected. Parse also installs a fresh, empty escape cache, which Escaped fills once, on
 * demand. Executable checks the name, escapes the set if needed and refuses a template with an
 * escaping error or one that does not end in HTML text. Prepare packages that result, and Execute
 * runs it, undoing any partial output on error.
 */
#include "tmpl/template_set.hpp"

#include <algorithm>
#include <vector>

#include "base/ascii.hpp"
#include "tmpl/internal/escaper.hpp"
#include "tmpl/internal/executor.hpp"
#include "tmpl/internal/functions.hpp"
#include "tmpl/internal/parser.hpp"

namespace pergola::tmpl {
namespace {

// A definition made of white space alone (its comments are gone already).
bool IsBlank(const internal::Template& t) {
  // A template with no nodes counts as blank, since all_of is true on an empty range.
  return std::all_of(t.root.begin(), t.root.end(), [](const internal::NodePtr& node) {
    if (node->kind != internal::Node::Kind::kText) return false;
    const std::string& text = static_cast<const internal::TextNode&>(*node).text;
    return std::all_of(text.begin(), text.end(), [](char c) { return base::IsSpace(c); });
  });
}

}  // namespace

TemplateSet::TemplateSet(std::string left_delim, std::string right_delim)
    : left_delim_(left_delim.empty() ? "{{" : std::move(left_delim)),
      right_delim_(right_delim.empty() ? "}}" : std::move(right_delim)),
      functions_(std::make_shared<const FunctionMap>()),
      templates_(std::make_shared<const TemplateMap>()),
      escaped_(std::make_shared<internal::EscapeCache>()) {}

void TemplateSet::AddFunction(std::string name, Function fn) {
  auto functions = std::make_shared<FunctionMap>(*functions_);
  (*functions)[std::move(name)] = std::make_shared<const Function>(std::move(fn));
  functions_ = std::move(functions);
}

base::Status TemplateSet::Parse(std::string_view name, std::string_view text) {
  // User functions are searched before the built-ins, so a function added under a built-in's name
  // wins.
  internal::Syntax syntax{left_delim_, right_delim_, [this](std::string_view fn) {
                            auto found = functions_->find(fn);
                            return found != functions_->end() ? found->second
                                                              : internal::FindBuiltin(fn);
                          }};
  base::Result<std::vector<internal::Template>> parsed =
      internal::ParseTemplates(name, text, syntax);
  if (!parsed.ok()) return parsed.status();
  // The loop works on a copy, so an error returned inside it leaves the set unchanged; templates_
  // is replaced only after the loop.
  auto templates = std::make_shared<TemplateMap>(*templates_);
  std::vector<std::string> added;  // names given a body by this text
  for (internal::Template& t : *parsed) {
    bool blank = IsBlank(t);
    bool defined_here = std::find(added.begin(), added.end(), t.name) != added.end();
    if (defined_here && !blank) {
      return base::Status::Error(std::string(name) + ":" + std::to_string(t.line) +
                                 ": template \"" + t.name + "\" is defined twice");
    }
    // Example: a text defining "a" with a body and then blank skips the blank one. A blank "a"
    // keeps an "a" from an earlier Parse. A blank definition of a new name is stored.
    if (blank && (defined_here || templates->contains(t.name))) continue;
    if (!blank) added.push_back(t.name);
    std::string key = t.name;
    (*templates)[std::move(key)] = std::make_shared<const internal::Template>(std::move(t));
  }
  templates_ = std::move(templates);
  // A new cache rather than a cleared one: Prepared objects and copies of the set may still hold
  // the old cache and the trees in it.
  escaped_ = std::make_shared<internal::EscapeCache>();
  return base::Status();
}

bool TemplateSet::Has(std::string_view name) const { return templates_->contains(name); }

const internal::EscapeCache& TemplateSet::Escaped() const {
  std::call_once(escaped_->once, [this] { internal::EscapeTemplates(*templates_, *escaped_); });
  return *escaped_;
}

base::Result<const internal::Template*> TemplateSet::Executable(std::string_view name) const {
  if (!templates_->contains(name)) {
    return base::Status::Error("no such template \"" + std::string(name) + "\"");
  }
  const internal::EscapeCache& escaped = Escaped();
  auto found = escaped.templates.find(name);
  const internal::EscapedTemplate& entry = found->second;
  if (!entry.error.ok()) return entry.error;
  // A template ending inside, for example, an unclosed attribute value is refused, with its file,
  // end line and the context described.
  if (entry.end.state != internal::State::kText) {
    return base::Status::Error(entry.tree->file + ":" + std::to_string(entry.tree->end_line) +
                               ": template \"" + std::string(name) +
                               "\" ends in a non-text context " + internal::Describe(entry.end));
  }
  return entry.tree.get();
}

TemplateSet::Prepared TemplateSet::Prepare(std::string_view name) const {
  Prepared prepared;
  base::Result<const internal::Template*> tree = Executable(name);
  if (tree.ok()) {
    // Holding the shared cache keeps tree_, which points into it, valid after the set parses again
    // or is destroyed.
    prepared.escaped_ = escaped_;
    prepared.tree_ = *tree;
  } else {
    prepared.error_ = tree.status();
  }
  return prepared;
}

base::Status TemplateSet::Execute(std::string_view name, const Value& data,
                                  std::string& out) const {
  return Prepare(name).Execute(data, out);
}

base::Status TemplateSet::Execute(std::string_view name, std::span<const Field> fields,
                                  std::string& out) const {
  return Prepare(name).Execute(fields, out);
}

template <class Root>
base::Status TemplateSet::Prepared::Run(const Root& root, std::string& out) const {
  if (!error_.ok()) return error_;
  // Example: out holds 10 bytes and execution fails after appending 50 more; out is cut back to
  // 10.
  std::size_t size = out.size();
  base::Status status = internal::ExecuteTemplate(*escaped_, *tree_, root, out);
  if (!status.ok()) out.resize(size);
  return status;
}

base::Status TemplateSet::Prepared::Execute(const Value& data, std::string& out) const {
  return Run(data, out);
}

base::Status TemplateSet::Prepared::Execute(std::span<const Field> fields, std::string& out) const {
  return Run(fields, out);
}

}  // namespace pergola::tmpl
