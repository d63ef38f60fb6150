#include "tmpl/internal/escaper.hpp"

#include <vector>

#include "tmpl/internal/executor.hpp"
#include "tmpl/internal/transition.hpp"

namespace pergola::tmpl::internal {
namespace {

// Nodes escaped for one set at most: range bodies are escaped again until their context
// settles, and a hostile nesting of them must not make that exponential.
constexpr long kMaxEscapedNodes = 1000000;

// A range body is escaped again from the joined context until it settles, at most this often.
constexpr int kMaxLoopPasses = 4;

struct Variant {
  EscapedTemplate result;
  bool in_progress = false;
  bool called_recursively = false;
};

class TreeEscaper {
 public:
  explicit TreeEscaper(const TemplateMap& source) : source_(source) {}

  // Escapes `name` from `start`; sets the name of the escaped form.
  base::Result<Context> Call(std::string_view name, const Context& start, std::string& target) {
    auto source = source_.find(name);
    target = VariantName(name, start);
    if (source == source_.end()) return start;  // executing the call reports the missing name
    auto found = variants_.find(target);
    if (found != variants_.end()) {
      Variant& v = found->second;
      if (v.in_progress) {
        v.called_recursively = true;
        return start;  // assumed, and checked once the template is escaped
      }
      if (!v.result.error.ok()) return v.result.error;
      return v.result.end;
    }
    const Template& t = *source->second;
    variants_[target].in_progress = true;
    auto tree = std::make_shared<Template>(Template{t.name, t.file, {}, t.line, t.end_line});
    base::Result<Context> end = EscapeList(t, t.root, start, tree->root);
    Variant& v = variants_[target];
    v.in_progress = false;
    if (end.ok() && v.called_recursively && !(*end == start)) {
      end = Error(t, t.line,
                  "template \"" + t.name + "\" calls itself but ends in another context " +
                      Describe(*end) + " than it starts in " + Describe(start));
    }
    if (!end.ok()) {
      v.result.error = end.status();
      return end;
    }
    v.result.tree = std::move(tree);
    v.result.end = *end;
    return *end;
  }

  void MoveInto(EscapeCache& cache) {
    for (auto& [name, variant] : variants_) cache.templates[name] = std::move(variant.result);
  }

 private:
  static base::Status Error(const Template& t, int line, const std::string& message) {
    return base::Status::Error(t.file + ":" + std::to_string(line) + ": " + message);
  }

  base::Result<Context> EscapeList(const Template& t, const NodeList& in, Context c,
                                   NodeList& out) {
    if (depth_ >= kMaxExecDepth) {
      return Error(t, in.empty() ? t.line : in[0]->line,
                   "templates nested deeper than " + std::to_string(kMaxExecDepth));
    }
    ++depth_;
    base::Result<Context> end = EscapeNodes(t, in, c, out);
    --depth_;
    return end;
  }

  base::Result<Context> EscapeNodes(const Template& t, const NodeList& in, Context c,
                                    NodeList& out) {
    out.reserve(in.size());
    for (const NodePtr& node : in) {
      if (c.state == State::kTagName) return Error(t, node->line, "action inside a tag name");
      if (++escaped_nodes_ > kMaxEscapedNodes) return Error(t, node->line, "too complex to escape");
      base::Result<Context> next = EscapeNode(t, node, c, out);
      if (!next.ok()) return next;
      c = *next;
    }
    return c;
  }

  base::Result<Context> EscapeNode(const Template& t, const NodePtr& node, const Context& c,
                                   NodeList& out) {
    switch (node->kind) {
      case Node::Kind::kText:
        return EscapeText(t, static_cast<const TextNode&>(*node), node, c, out);
      case Node::Kind::kAction:
        return EscapeAction(t, static_cast<const ActionNode&>(*node), c, out);
      case Node::Kind::kIf:
      case Node::Kind::kWith:
      case Node::Kind::kRange:
        return EscapeBranch(t, static_cast<const BranchNode&>(*node), c, out);
      case Node::Kind::kTemplate: {
        auto call = std::make_shared<TemplateNode>(static_cast<const TemplateNode&>(*node));
        base::Result<Context> end = Call(call->name, c, call->target);
        if (!end.ok()) return end;
        out.push_back(std::move(call));
        return end;
      }
      case Node::Kind::kBreak:
      case Node::Kind::kContinue:
        if (!loop_exits_.empty()) loop_exits_.back().push_back(c);
        out.push_back(node);
        return c;
    }
    return c;
  }

  base::Result<Context> EscapeText(const Template& t, const TextNode& text, const NodePtr& node,
                                   const Context& c, NodeList& out) {
    std::string written;
    base::Result<Context> end = Transition(c, text.text, written);
    if (!end.ok()) return Error(t, text.line, end.message());
    if (written == text.text) {
      out.push_back(node);
    } else if (!written.empty()) {
      out.push_back(std::make_shared<TextNode>(text.line, std::move(written)));
    }
    return end;
  }

  base::Result<Context> EscapeAction(const Template& t, const ActionNode& action,
                                     const Context& c, NodeList& out) {
    auto escaped = std::make_shared<ActionNode>(action);
    Context after = c;
    if (action.pipe->variables.empty()) {
      base::Status status = ChooseEscapers(c, escaped->escapers, after);
      if (!status.ok()) return Error(t, action.line, status.message());
    }
    out.push_back(std::move(escaped));
    return after;
  }

  base::Result<Context> EscapeBranch(const Template& t, const BranchNode& branch,
                                     const Context& c, NodeList& out) {
    auto escaped = std::make_shared<BranchNode>(branch.kind, branch.line);
    escaped->pipe = branch.pipe;
    base::Result<Context> body = branch.kind == Node::Kind::kRange
                                     ? EscapeLoopBody(t, branch, c, escaped->body)
                                     : EscapeList(t, branch.body, c, escaped->body);
    if (!body.ok()) return body;
    base::Result<Context> other = EscapeList(t, branch.else_body, c, escaped->else_body);
    if (!other.ok()) return other;
    Joined joined = Join(*body, *other);
    if (!joined.ok) {
      std::string word = branch.kind == Node::Kind::kIf      ? "if"
                         : branch.kind == Node::Kind::kRange ? "range"
                                                             : "with";
      return Error(t, branch.line,
                   "the branches of " + word + " end in different contexts: " + Describe(*body) +
                       " and " + Describe(*other));
    }
    out.push_back(std::move(escaped));
    return joined.context;
  }

  // A loop body runs again from where it ended, so it is escaped until its start context and
  // its end (joined with the break and continue points) agree.
  base::Result<Context> EscapeLoopBody(const Template& t, const BranchNode& loop, const Context& c,
                                       NodeList& out) {
    Context start = c;
    for (int pass = 0; pass < kMaxLoopPasses; ++pass) {
      NodeList body;
      loop_exits_.emplace_back();
      base::Result<Context> end = EscapeList(t, loop.body, start, body);
      std::vector<Context> exits = std::move(loop_exits_.back());
      loop_exits_.pop_back();
      if (!end.ok()) return end;
      Joined joined = Join(c, *end);
      for (const Context& exit : exits) {
        if (joined.ok) joined = Join(joined.context, exit);
      }
      if (!joined.ok) {
        return Error(t, loop.line, "the body of range ends in another context " + Describe(*end) +
                                       " than it starts in " + Describe(c));
      }
      if (joined.context == start) {
        out = std::move(body);
        return start;
      }
      start = joined.context;
    }
    return Error(t, loop.line, "the context of the body of range does not settle");
  }

  static base::Status ChooseEscapers(Context c, std::vector<Escaper>& escapers, Context& after);

  const TemplateMap& source_;
  std::map<std::string, Variant, std::less<>> variants_;
  std::vector<std::vector<Context>> loop_exits_;
  int depth_ = 0;
  long escaped_nodes_ = 0;
};

// The escapers of an action, innermost language first: a browser decodes an attribute's
// character references before the script, style or URL inside it reads the value, so a value
// is escaped for that content and then for the attribute ("f(&#34;\u0022&#34;)" in onclick).
base::Status TreeEscaper::ChooseEscapers(Context c, std::vector<Escaper>& escapers,
                                         Context& after) {
  if (c.state == State::kBeforeValue) {
    // An action right after "=" starts an unquoted value.
    c.state = ValueState(c.attr);
    c.delim = Delim::kSpaceOrTagEnd;
    c.url_part = UrlPart::kNone;
    c.js_slash = JsSlash::kRegexp;
  }
  after = c;
  switch (c.state) {
    case State::kText: escapers = {Escaper::kHtml}; return base::Status();
    case State::kRcdata: escapers = {Escaper::kRcdata}; return base::Status();
    case State::kTagName: return base::Status::Error("action inside a tag name");
    case State::kAttrName: return base::Status::Error("action inside an attribute name");
    // A value as a whole attribute name: the filter refuses names whose value would be script,
    // style or a URL, so the value that follows is a plain one.
    case State::kTag:
    case State::kAfterName:
      escapers = {Escaper::kAttrName};
      after.state = State::kAttrName;
      after.attr = AttrType::kNone;
      return base::Status();
    case State::kBeforeValue: break;  // handled above
    // A value in a comment could end it; it is dropped, and HTML comments are not written.
    case State::kHtmlComment:
    case State::kJsBlockComment:
    case State::kJsLineComment:
    case State::kCssBlockComment:
    case State::kCssLineComment: escapers = {Escaper::kElide}; return base::Status();
    case State::kAttr: break;
    // At the start of a URL the value chooses the scheme, so it is checked and normalized; in
    // the path it is only normalized; in the query or fragment it is encoded whole.
    case State::kUrl:
      switch (c.url_part) {
        case UrlPart::kNone:
        case UrlPart::kAfterLeadingValue:
          escapers = {Escaper::kUrlFilter, Escaper::kUrlNormalize};
          break;
        case UrlPart::kPreQuery: escapers = {Escaper::kUrlNormalize}; break;
        case UrlPart::kQueryOrFragment: escapers = {Escaper::kUrlQuery}; break;
        case UrlPart::kUnknown:
          return base::Status::Error("action in a URL whose part (path or query) is ambiguous");
      }
      // Values that follow each other at the start ("{{.Scheme}}{{.Rest}}") could spell a
      // scheme only together, so each of them is checked until text follows.
      if (after.url_part == UrlPart::kNone) after.url_part = UrlPart::kAfterLeadingValue;
      break;
    case State::kSrcset: escapers = {Escaper::kSrcset}; break;
    // A value in script becomes one literal, an operand: "x = {{.}} / 2" divides after it.
    case State::kJs:
      escapers = {Escaper::kJsValue};
      after.js_slash = JsSlash::kDivision;
      break;
    case State::kJsDqString:
    case State::kJsSqString: escapers = {Escaper::kJsString}; break;
    // "${" inside a template literal runs code, and its nesting is not followed.
    case State::kJsTemplate:
      return base::Status::Error("action inside a JavaScript template literal");
    case State::kJsRegexp: escapers = {Escaper::kJsRegexp}; break;
    case State::kCss: escapers = {Escaper::kCssValue}; break;
    case State::kCssDqString:
    case State::kCssSqString: escapers = {Escaper::kCssString}; break;
  }
  if (c.delim == Delim::kDoubleQuote || c.delim == Delim::kSingleQuote) {
    escapers.push_back(Escaper::kAttr);
  } else if (c.delim == Delim::kSpaceOrTagEnd) {
    escapers.push_back(Escaper::kAttrUnquoted);
  }
  return base::Status();
}

}  // namespace

std::string VariantName(std::string_view name, const Context& c) {
  if (c == Context{}) return std::string(name);
  // The forms of other start contexts get a suffix after a control byte that template names
  // do not hold in practice.
  std::string out(name);
  out += '\x01';
  for (int field : {int(c.state), int(c.delim), int(c.url_part), int(c.js_slash), int(c.attr),
                    int(c.element), int(c.css_url_quote), int(c.css_url)}) {
    out += std::to_string(field);
    out += '.';
  }
  return out;
}

void EscapeTemplates(const TemplateMap& templates, EscapeCache& cache) {
  TreeEscaper escaper(templates);
  for (const auto& [name, tree] : templates) {
    std::string target;
    base::Result<Context> end = escaper.Call(name, Context{}, target);
    (void)end;  // failures are kept with the template's form
  }
  escaper.MoveInto(cache);
}

}  // namespace pergola::tmpl::internal
