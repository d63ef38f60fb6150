#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tmpl/template_set.hpp"
#include "tmpl/value.hpp"

// The syntax tree of a parsed template. Nodes are immutable once built and shared between copies
// of a set and between a template and its escaped form, which reuses every node it does not
// change.
namespace pergola::tmpl::internal {

struct Pipeline;

// One operand of a command: `.`, `.A.B`, `$x.A`, a literal, a function name or `(pipeline).A`.
struct Operand {
  enum class Kind { kDot, kField, kVariable, kLiteral, kFunction, kAnd, kOr, kPipeline };
  Kind kind = Kind::kDot;
  std::string name;                         // variable ("$x") or function name
  std::vector<std::string> fields;          // field chain applied after the operand
  Value literal;                            // kLiteral
  std::shared_ptr<const Function> function; // kFunction
  std::shared_ptr<const Pipeline> pipeline; // kPipeline
};

// Operands separated by blanks; a command whose first operand is a function calls it with the
// others as arguments.
struct Command {
  std::vector<Operand> operands;
};

// `$x := cmd | cmd arg`: the result of each command is the last argument of the next.
struct Pipeline {
  int line = 0;
  std::vector<std::string> variables;  // declared or assigned, in order
  bool is_assignment = false;          // "=" rather than ":="
  std::vector<Command> commands;
};

// How an action's value is escaped, in order, for the context it lands in.
enum class Escaper : std::uint8_t {
  kHtml,          // HTML text: SafeHtml passes unchanged
  kRcdata,        // <title>, <textarea>: everything is escaped
  kAttrName,      // a whole attribute name: anything but a plain name becomes the marker
  kAttr,          // inside a quoted attribute value
  kAttrUnquoted,  // inside an unquoted attribute value
  kUrlFilter,     // start of a URL: a scheme other than http, https or mailto becomes the marker
  kUrlNormalize,  // URL path: percent-encodes what cannot stand in a URL
  kUrlQuery,      // URL query or fragment: percent-encodes everything but unreserved bytes
  kSrcset,        // a srcset list of URLs with descriptors
  kJsValue,       // JavaScript expression: a JavaScript literal
  kJsString,      // inside a JavaScript string
  kJsRegexp,      // inside a JavaScript regular expression literal
  kCssValue,      // CSS outside strings: anything that could break out becomes the marker
  kCssString,     // inside a CSS string
  kElide,         // inside a comment: nothing is written
};

struct Node {
  enum class Kind { kText, kAction, kIf, kRange, kWith, kTemplate, kBreak, kContinue };
  Node(Kind k, int l) : kind(k), line(l) {}
  Kind kind;
  int line;
};
using NodePtr = std::shared_ptr<const Node>;
using NodeList = std::vector<NodePtr>;

struct TextNode : Node {
  TextNode(int l, std::string t) : Node(Kind::kText, l), text(std::move(t)) {}
  std::string text;
};

struct ActionNode : Node {
  ActionNode(int l, std::shared_ptr<const Pipeline> p)
      : Node(Kind::kAction, l), pipe(std::move(p)) {}
  std::shared_ptr<const Pipeline> pipe;
  // Set by the escaper; empty for a declaration, which prints nothing.
  std::vector<Escaper> escapers;
};

// if, range and with.
struct BranchNode : Node {
  BranchNode(Kind k, int l) : Node(k, l) {}
  std::shared_ptr<const Pipeline> pipe;
  NodeList body;
  NodeList else_body;
};

struct TemplateNode : Node {
  TemplateNode(int l, std::string n) : Node(Kind::kTemplate, l), name(std::move(n)), target(name) {}
  std::string name;
  std::shared_ptr<const Pipeline> pipe;  // null: the called template gets null as "."
  std::string target;                    // the escaped form to call, set by the escaper
};

// A named template: its tree and the name of the text it was parsed from, for error texts.
struct Template {
  std::string name;
  std::string file;
  NodeList root;
  int line = 1;      // where its text starts in the file
  int end_line = 1;  // where it ends
};

}  // namespace pergola::tmpl::internal
