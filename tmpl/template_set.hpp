#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "tmpl/value.hpp"

namespace pergola::tmpl {

// A function that templates can call: {{name arg1 arg2}} or {{arg | name}}. It receives the
// evaluated arguments and returns a value or an error, which fails the execution with the
// template's name and line. It may be called from several threads at once.
using Function = std::function<base::Result<Value>(std::span<const Value> args)>;

// A key and its text, for a root value given as fields (Execute).
struct Field {
  std::string_view key;
  std::string_view text;
};

namespace internal {
struct Template;
struct EscapeCache;
}  // namespace internal

// A set of named HTML templates that can refer to each other, with contextual escaping.
//
//   TemplateSet set;
//   Status parsed = set.Parse("index.tpl", "<a href=\"{{.Url}}\">{{.Name}}</a>");
//   std::string page;
//   Status done = set.Execute("index.tpl", data, page);
//
// The language: text with actions between the delimiters; {{/* comments */}}; "{{- " and " -}}"
// trim the white space beside them; pipelines of fields (.A.B), variables ($, $x := ..., $x = ...),
// literals, function calls and "|" chains; if / else if / else, range (with $i, $v := and else,
// break, continue), with, define, template "name" [pipeline] and block "name" pipeline.
// Built-in functions: and or not len index slice print printf println eq ne lt le gt ge html js
// urlquery; html, js and urlquery give plain text, which is escaped again where it lands.
//
// Before a set first executes, every action is bound to an escaper for the HTML context it lands
// in (text, attribute, URL, JavaScript, CSS); HTML comments are dropped from the output. A place
// that cannot be escaped safely (an action inside a tag name, branches ending in different
// contexts, ...) is an error when the template is executed, never unescaped output.
//
// Copying a set is cheap (parsed templates are shared immutable trees) and the copy is
// independent: parsing into one copy leaves the other unchanged.
class TemplateSet {
 public:
  // Empty delimiters stand for the defaults.
  TemplateSet(std::string left_delim = "{{", std::string right_delim = "}}");  // NOLINT

  // Makes `fn` callable as `name` in templates parsed after this call (a function must exist
  // when a template that calls it is parsed). Overrides a built-in function of the same name.
  // Not thread-safe.
  void AddFunction(std::string name, Function fn);

  // Parses `text` into the set as the template `name`, plus every {{define}} and {{block}} in it;
  // templates of the same names are replaced, except that a definition holding only white space
  // does not replace an existing one. Either the whole text is added or, on a parse error, the set
  // is unchanged. The error names the template and the line: "index.tpl:3: unexpected {{end}}".
  // Not thread-safe; the set must not be executed at the same time.
  base::Status Parse(std::string_view name, std::string_view text);

  // Whether the set holds a template of that name. Thread-safe with Execute().
  bool Has(std::string_view name) const;

  // Executes template `name` with `data` as the root value ("." and "$"), appending the output to
  // `out`. On an error `out` is left as it was, and the error names the template and the line
  // ("index.tpl:4: can't evaluate field Name in a string"), or says that no template has that
  // name. Thread-safe once parsing is over: the escaping is computed once, on the first
  // execution, under a once-guard; the set is otherwise not changed by execution.
  base::Status Execute(std::string_view name, const Value& data, std::string& out) const;

  // The same with a map from each field's key to its text as the root value, but without
  // building that map: {{.Key}} reads the text where it lies, and the map is made only for a
  // template that uses the root whole ({{.}}, {{range .}}, {{template "x" .}}, ...). Of fields
  // with the same key the last one counts. The texts must stay alive and unchanged until the
  // call returns.
  base::Status Execute(std::string_view name, std::span<const Field> fields,
                       std::string& out) const;

  // One template of a set, looked up and escaped once, so that executing it looks nothing up by
  // name. It executes as the set executes that name, with the same output and errors. It shares
  // the set's parsed templates, stays valid when the set changes or goes, and may be executed
  // from several threads at once.
  class Prepared {
   public:
    base::Status Execute(const Value& data, std::string& out) const;
    base::Status Execute(std::span<const Field> fields, std::string& out) const;

   private:
    friend class TemplateSet;
    template <class Root>
    base::Status Run(const Root& root, std::string& out) const;

    std::shared_ptr<const internal::EscapeCache> escaped_;
    const internal::Template* tree_ = nullptr;  // in escaped_; null when error_ is set
    base::Status error_;
  };

  // Template `name` prepared for execution; escapes the set now if no execution has yet.
  // Thread-safe as Execute() is.
  Prepared Prepare(std::string_view name) const;

 private:
  using FunctionMap = std::map<std::string, std::shared_ptr<const Function>, std::less<>>;
  using TemplateMap =
      std::map<std::string, std::shared_ptr<const internal::Template>, std::less<>>;

  const internal::EscapeCache& Escaped() const;
  // The escaped form of template `name` to execute, or why it cannot be.
  base::Result<const internal::Template*> Executable(std::string_view name) const;

  std::string left_delim_;
  std::string right_delim_;
  std::shared_ptr<const FunctionMap> functions_;
  std::shared_ptr<const TemplateMap> templates_;
  // Shared by copies until one of them parses; computed lazily by Execute() or Prepare().
  std::shared_ptr<internal::EscapeCache> escaped_;
};

}  // namespace pergola::tmpl
