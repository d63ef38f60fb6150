/*
 * Turns template text into a list of Template trees by lexing it and walking the tokens with a
 * recursive-descent Parser. ParseList gathers text and hands each action to ParseAction, which
 * recognises control keywords and otherwise reads a pipeline of commands and operands. The parse
 * methods share a token cursor, a nesting depth, a range-loop depth and a stack of declared
 * variable names; branches and definitions record the stack's size and shrink it back, so names go
 * out of scope with their body. Bodies of {{define}} and {{block}} are collected on the side and
 * returned after the main template.
 */
#include "tmpl/internal/parser.hpp"

#include <algorithm>

#include "tmpl/internal/lexer.hpp"
#include "tmpl/internal/literal.hpp"

namespace pergola::tmpl::internal {
namespace {

using TK = Token::Kind;

// How a list of nodes ended.
enum class ListEnd { kEndOfInput, kEnd, kElse };

// One Parser serves one token vector: Run resets only the variable stack, so the cursor, depth
// counters and collected definitions assume Run is called once.
class Parser {
 public:
  Parser(std::string_view name, std::vector<Token> tokens, const Syntax& syntax)
      : name_(name), tokens_(std::move(tokens)), syntax_(syntax) {}

  // The top-level list must end only at end of input; the main template is given `name` both as
  // its name and its file, and its end line is the line of the final token.
  base::Result<std::vector<Template>> Run() {
    vars_ = {"$"};
    std::vector<Template> templates(1);
    ListEnd end;
    if (base::Status s = ParseList(templates[0].root, end); !s.ok()) return s;
    if (end != ListEnd::kEndOfInput) {
      // A stray {{end}} or {{else}} at top level closes the list early, so it is reported here
      // with the delimiters from the syntax.
      return Error(end_line_, "unexpected " + Delimited(end == ListEnd::kEnd ? "end" : "else"));
    }
    templates[0].name = std::string(name_);
    templates[0].file = std::string(name_);
    templates[0].end_line = end_line_;
    // Definitions were pushed as each body finished, so they follow the main template in the order
    // their closing {{end}} was reached.
    for (Template& t : defined_) templates.push_back(std::move(t));
    return templates;
  }

 private:
  // Every error message is prefixed "<name>:<line>: ", matching the format promised for
  // ParseTemplates.
  base::Status Error(int line, std::string message) const {
    return base::Status::Error(std::string(name_) + ":" + std::to_string(line) + ": " +
                               std::move(message));
  }
  // A kEnd token means the input ran out while an action was still open, so it gets its own
  // message rather than naming the token.
  base::Status Unexpected(const Token& t, std::string_view where) const {
    if (t.kind == TK::kEnd) return Error(t.line, "unclosed action");
    if (t.kind == TK::kRightDelim) {
      return Error(t.line, "unexpected end of action in " + std::string(where));
    }
    return Error(t.line, "unexpected \"" + std::string(t.text) + "\" in " + std::string(where));
  }
  std::string Delimited(std::string_view word) const {
    return std::string(syntax_.left_delim) + std::string(word) + std::string(syntax_.right_delim);
  }

  // Looking past the last token clamps to it, so lookahead such as Peek(3) in ParseDeclaration
  // reads the final token instead of leaving the vector.
  const Token& Peek(std::size_t ahead = 0) const {
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  // The cursor stops on the last token, so repeated calls keep returning it and a truncated action
  // reaches the kEnd check in Unexpected.
  const Token& Next() {
    const Token& t = Peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  bool PeekWord(std::string_view word, std::size_t ahead = 0) const {
    return Peek(ahead).kind == TK::kIdentifier && Peek(ahead).text == word;
  }
  // Consumes the closing delimiter of an action; `where` names the construct in the error when
  // something else is found.
  base::Status ExpectRightDelim(std::string_view where) {
    if (Peek().kind != TK::kRightDelim) return Unexpected(Peek(), where);
    Next();
    return base::Status();
  }

  // Guards the recursion of nested controls, definitions and parentheses.
  struct DepthGuard {
    // Counts one level for as long as the guard lives, so every return path, error or not, undoes
    // its increment.
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    int& depth_;
  };
  // Called after a guard has incremented depth_, so with a limit of 100 the 101st nested level
  // fails.
  base::Status CheckDepth(int line) const {
    if (depth_ > kMaxNestingDepth) return Error(line, "actions nested too deeply");
    return base::Status();
  }

  // Reads nodes until end of input or a closing {{end}} / {{else}}, reporting which one through
  // `end`; the caller decides whether that ending is allowed.
  base::Status ParseList(NodeList& list, ListEnd& end) {
    std::string text;
    int text_line = 0;
    // Adjacent text tokens are merged into one TextNode carrying the line of the first; an empty
    // buffer adds no node.
    auto flush = [&] {
      if (!text.empty()) list.push_back(std::make_shared<TextNode>(text_line, std::move(text)));
      text.clear();
    };
    while (true) {
      const Token& t = Next();
      if (t.kind == TK::kEnd) {
        flush();
        end = ListEnd::kEndOfInput;
        end_line_ = t.line;
        return base::Status();
      }
      if (t.kind == TK::kText) {
        if (text.empty()) text_line = t.line;
        text.append(t.text);
        continue;
      }
      // Any token that is neither text nor end of input is taken as an action's opening, already
      // consumed by Next, and pending text must become a node before the action's own.
      flush();
      std::optional<ListEnd> closed;
      if (base::Status s = ParseAction(list, closed); !s.ok()) return s;
      if (closed) {
        end = *closed;
        return base::Status();
      }
    }
  }

  // After a left delimiter: one action, or the {{end}} / {{else}} that closes the list.
  base::Status ParseAction(NodeList& list, std::optional<ListEnd>& closed) {
    // end_line_ tracks the line of the latest action so errors found after the list returns, such
    // as a stray {{else}}, can point at it.
    const Token& t = Peek();
    end_line_ = t.line;
    if (PeekWord("end")) {
      Next();
      closed = ListEnd::kEnd;
      return ExpectRightDelim("end");
    }
    if (PeekWord("else")) {
      Next();
      closed = ListEnd::kElse;  // the caller reads what follows "else"
      return base::Status();
    }
    if (PeekWord("if")) return ParseBranch(list, Node::Kind::kIf);
    if (PeekWord("range")) return ParseBranch(list, Node::Kind::kRange);
    if (PeekWord("with")) return ParseBranch(list, Node::Kind::kWith);
    if (PeekWord("define")) return ParseDefine();
    if (PeekWord("block")) return ParseBlock(list);
    if (PeekWord("template")) return ParseTemplateCall(list);
    if (PeekWord("break") || PeekWord("continue")) return ParseLoopControl(list);
    // No keyword matched: the action is a plain pipeline, which may declare or assign variables.
    auto pipe = std::make_shared<Pipeline>();
    if (base::Status s = ParsePipeline(*pipe, t.line, true, false, "command"); !s.ok()) return s;
    if (base::Status s = ExpectRightDelim("command"); !s.ok()) return s;
    list.push_back(std::make_shared<ActionNode>(t.line, std::move(pipe)));
    return base::Status();
  }

  // Handles {{if}}, {{range}} and {{with}}: the pipeline, the body, and an optional else part,
  // with the branch itself taking one nesting level.
  base::Status ParseBranch(NodeList& list, Node::Kind kind) {
    const Token& keyword = Next();
    DepthGuard guard(depth_);
    if (base::Status s = CheckDepth(keyword.line); !s.ok()) return s;
    auto node = std::make_shared<BranchNode>(kind, keyword.line);
    // Variables declared in the branch pipeline stay visible in the body and the else part; they
    // are dropped only after both, by resizing back to this size.
    std::size_t scope = vars_.size();
    std::string word(keyword.text);
    auto pipe = std::make_shared<Pipeline>();
    bool is_range = kind == Node::Kind::kRange;
    if (base::Status s = ParsePipeline(*pipe, keyword.line, true, is_range, word); !s.ok()) {
      return s;
    }
    if (base::Status s = ExpectRightDelim(word); !s.ok()) return s;
    node->pipe = std::move(pipe);
    std::size_t branch_scope = vars_.size();  // what the body declares ends with the body
    ListEnd end;
    // Only range bodies raise the loop depth, and it is lowered again before any else part, so
    // {{break}} in a range's else list is rejected.
    if (is_range) ++loop_depth_;
    base::Status body = ParseList(node->body, end);
    if (is_range) --loop_depth_;
    if (!body.ok()) return body;
    // Names declared inside the body are forgotten before the else part, so "{{if .A}}{{$x :=
    // 1}}{{else}}{{$x}}{{end}}" reports $x as undefined.
    vars_.resize(branch_scope);
    if (end == ListEnd::kElse) {
      if (base::Status s = ParseElse(*node, word); !s.ok()) return s;
    } else if (end == ListEnd::kEndOfInput) {
      // Reaching end of input inside the body means the closing {{end}} is missing; the error
      // points at the opening keyword's line.
      return Error(keyword.line, Delimited(word) + " has no " + Delimited("end"));
    }
    vars_.resize(scope);
    list.push_back(std::move(node));
    return base::Status();
  }

  // After {{else: either "else if" / "else with", which chains a branch that takes the closing
  // {{end}} with it, or a plain else list.
  base::Status ParseElse(BranchNode& node, const std::string& word) {
    // "{{else if ...}}" after an if, or "{{else with ...}}" after a with, parses a nested branch
    // of the same kind into else_body, and that branch consumes the shared {{end}}; ranges never
    // chain this way.
    if (word != "range" && PeekWord(word)) {
      return ParseBranch(node.else_body, node.kind);
    }
    if (base::Status s = ExpectRightDelim("else"); !s.ok()) return s;
    ListEnd end;
    if (base::Status s = ParseList(node.else_body, end); !s.ok()) return s;
    // A second plain {{else}} in the same branch is an error.
    if (end == ListEnd::kElse) return Error(end_line_, "unexpected " + Delimited("else"));
    if (end == ListEnd::kEndOfInput) {
      return Error(node.line, Delimited(word) + " has no " + Delimited("end"));
    }
    return base::Status();
  }

  // Names of define, block and template must be a quoted or raw string token, decoded with its
  // escapes.
  base::Result<std::string> ParseName(std::string_view where) {
    const Token& t = Next();
    if (t.kind != TK::kString && t.kind != TK::kRawString) return Unexpected(t, where);
    std::optional<std::string> name = DecodeString(t.text);
    if (!name) return Error(t.line, "invalid escape in string " + std::string(t.text));
    return std::move(*name);
  }

  // The body of {{define}} or {{block}}: its own scope, outside any loop.
  base::Status ParseDefinitionBody(std::string name, int line, std::string_view word) {
    // A definition body counts one nesting level of its own.
    DepthGuard guard(depth_);
    if (base::Status s = CheckDepth(line); !s.ok()) return s;
    // A definition starts with only "$" declared and outside any loop, so it can't use the
    // enclosing template's variables or break out of a surrounding range.
    std::vector<std::string> outer_vars = std::exchange(vars_, {"$"});
    int outer_loops = std::exchange(loop_depth_, 0);
    // The end line starts as the opening line and is replaced by end_line_ once the closing
    // {{end}} is read.
    Template t{std::move(name), std::string(name_), {}, line, line};
    ListEnd end;
    base::Status s = ParseList(t.root, end);
    // The outer variables and loop depth are restored before any error is returned.
    vars_ = std::move(outer_vars);
    loop_depth_ = outer_loops;
    if (!s.ok()) return s;
    if (end == ListEnd::kElse) return Error(end_line_, "unexpected " + Delimited("else"));
    if (end == ListEnd::kEndOfInput) {
      return Error(line, Delimited(word) + " has no " + Delimited("end"));
    }
    t.end_line = end_line_;
    defined_.push_back(std::move(t));
    return base::Status();
  }

  base::Status ParseDefine() {
    const Token& keyword = Next();
    // {{define}} is allowed only at top level of a text or of another definition body, where
    // depth_ is zero; inside if, range or with it is refused.
    if (depth_ > 0) return Error(keyword.line, Delimited("define") + " inside another action");
    base::Result<std::string> name = ParseName("define");
    if (!name.ok()) return name.status();
    if (base::Status s = ExpectRightDelim("define"); !s.ok()) return s;
    return ParseDefinitionBody(std::move(*name), keyword.line, "define");
  }

  // {{block "n" pipe}} both defines template n from its body and, at this spot, calls n with the
  // pipeline.
  base::Status ParseBlock(NodeList& list) {
    const Token& keyword = Next();
    base::Result<std::string> name = ParseName("block");
    if (!name.ok()) return name.status();
    auto node = std::make_shared<TemplateNode>(keyword.line, *name);
    auto pipe = std::make_shared<Pipeline>();
    // Unlike {{template}}, the pipeline is required: an empty one fails in ParseCommand with
    // "missing value for block".
    if (base::Status s = ParsePipeline(*pipe, keyword.line, false, false, "block"); !s.ok()) {
      return s;
    }
    node->pipe = std::move(pipe);
    if (base::Status s = ExpectRightDelim("block"); !s.ok()) return s;
    if (base::Status s = ParseDefinitionBody(std::move(*name), keyword.line, "block"); !s.ok()) {
      return s;
    }
    list.push_back(std::move(node));
    return base::Status();
  }

  base::Status ParseTemplateCall(NodeList& list) {
    const Token& keyword = Next();
    base::Result<std::string> name = ParseName("template");
    if (!name.ok()) return name.status();
    auto node = std::make_shared<TemplateNode>(keyword.line, std::move(*name));
    // The pipeline of {{template}} is optional; without one, node->pipe is left as it was
    // constructed.
    if (Peek().kind != TK::kRightDelim) {
      auto pipe = std::make_shared<Pipeline>();
      if (base::Status s = ParsePipeline(*pipe, keyword.line, false, false, "template"); !s.ok()) {
        return s;
      }
      node->pipe = std::move(pipe);
    }
    if (base::Status s = ExpectRightDelim("template"); !s.ok()) return s;
    list.push_back(std::move(node));
    return base::Status();
  }

  base::Status ParseLoopControl(NodeList& list) {
    const Token& keyword = Next();
    std::string word(keyword.text);
    // loop_depth_ is zero outside range bodies and inside definitions, which reset it.
    if (loop_depth_ == 0) {
      return Error(keyword.line, Delimited(word) + " outside " + Delimited("range"));
    }
    if (base::Status s = ExpectRightDelim(word); !s.ok()) return s;
    Node::Kind kind = word == "break" ? Node::Kind::kBreak : Node::Kind::kContinue;
    list.push_back(std::make_shared<Node>(kind, keyword.line));
    return base::Status();
  }

  // Reads "$x :=", "$x =" or (in range) "$i, $v :=" when the pipeline starts with one.
  base::Status ParseDeclaration(Pipeline& pipe, bool allow_two) {
    // Lookahead decides the form without consuming: "$x :=" or "$x =" takes one variable, and only
    // when allow_two is set "$i, $v :=" takes two; "$i, $v =" is not a declaration.
    std::size_t count = 0;
    if (Peek().kind == TK::kVariable &&
        (Peek(1).kind == TK::kDeclare || Peek(1).kind == TK::kAssign)) {
      count = 1;
    } else if (allow_two && Peek().kind == TK::kVariable && Peek(1).kind == TK::kComma &&
               Peek(2).kind == TK::kVariable && Peek(3).kind == TK::kDeclare) {
      count = 2;
    }
    if (count == 0) return base::Status();
    pipe.variables.emplace_back(Next().text);
    if (count == 2) {
      Next();
      pipe.variables.emplace_back(Next().text);
    }
    // The token after the names is the operator; "=" marks an assignment to an existing variable.
    pipe.is_assignment = Next().kind == TK::kAssign;
    // An assignment needs its target already on the variable stack, while a declaration may shadow
    // an earlier name.
    if (pipe.is_assignment && !IsDeclared(pipe.variables[0])) {
      return Error(Peek().line, "undefined variable \"" + pipe.variables[0] + "\"");
    }
    return base::Status();
  }

  base::Status ParsePipeline(Pipeline& pipe, int line, bool allow_declaration, bool in_range,
                             std::string_view where) {
    pipe.line = line;
    if (allow_declaration) {
      if (base::Status s = ParseDeclaration(pipe, in_range); !s.ok()) return s;
    }
    while (true) {
      Command command;
      if (base::Status s = ParseCommand(command, where); !s.ok()) return s;
      pipe.commands.push_back(std::move(command));
      if (Peek().kind != TK::kPipe) break;
      Next();
    }
    // Declared names become visible only after the whole pipeline, so "{{$x := $x}}" fails unless
    // an outer $x exists; assignments add nothing.
    if (!pipe.is_assignment) {
      for (const std::string& v : pipe.variables) vars_.push_back(v);
    }
    return base::Status();
  }

  base::Status ParseCommand(Command& command, std::string_view where) {
    while (true) {
      TK kind = Peek().kind;
      // A command runs until a right delimiter, right parenthesis or pipe; those tokens are left
      // for the caller.
      if (kind == TK::kRightDelim || kind == TK::kRightParen || kind == TK::kPipe) break;
      Operand operand;
      if (base::Status s = ParseOperand(operand, where); !s.ok()) return s;
      command.operands.push_back(std::move(operand));
    }
    if (command.operands.empty()) {
      return Error(Peek().line, "missing value for " + std::string(where));
    }
    const Operand& first = command.operands[0];
    bool callable = first.kind == Operand::Kind::kFunction || first.kind == Operand::Kind::kAnd ||
                    first.kind == Operand::Kind::kOr;
    // Only a function, and or or may take arguments, so "{{.A .B}}" fails here while "{{and .A
    // .B}}" is accepted.
    if (command.operands.size() > 1 && !callable) {
      return Error(Peek().line, "can't give arguments to a value that is not a function");
    }
    return base::Status();
  }

  base::Status ParseOperand(Operand& operand, std::string_view where) {
    const Token& t = Next();
    switch (t.kind) {
      case TK::kField:
        operand.kind = Operand::Kind::kField;
        operand.fields.emplace_back(t.text);
        break;
      case TK::kDot: operand.kind = Operand::Kind::kDot; break;
      case TK::kVariable:
        if (!IsDeclared(t.text)) {
          return Error(t.line, "undefined variable \"" + std::string(t.text) + "\"");
        }
        operand.kind = Operand::Kind::kVariable;
        operand.name = std::string(t.text);
        break;
      case TK::kString:
      case TK::kRawString: {
        std::optional<std::string> text = DecodeString(t.text);
        if (!text) return Error(t.line, "invalid escape in string " + std::string(t.text));
        operand.kind = Operand::Kind::kLiteral;
        operand.literal = Value(std::move(*text));
        return base::Status();
      }
      case TK::kNumber: {
        std::optional<Value> number = ParseNumber(t.text);
        if (!number) return Error(t.line, "bad number syntax: \"" + std::string(t.text) + "\"");
        operand.kind = Operand::Kind::kLiteral;
        operand.literal = std::move(*number);
        return base::Status();
      }
      case TK::kIdentifier: return ParseIdentifier(t, operand);
      case TK::kLeftParen: {
        if (base::Status s = ParseParenthesized(t, operand); !s.ok()) return s;
        break;
      }
      default: return Unexpected(t, where);
    }
    while (Peek().kind == TK::kField && !Peek().spaced) operand.fields.emplace_back(Next().text);
    return base::Status();
  }

  base::Status ParseIdentifier(const Token& t, Operand& operand) {
    operand.kind = Operand::Kind::kLiteral;
    // true, false and nil become literals; and and or become their own operand kinds; any other
    // identifier must resolve to a function through the syntax's lookup.
    if (t.text == "true" || t.text == "false") {
      operand.literal = Value(t.text == "true");
    } else if (t.text == "nil") {
      operand.literal = Value();
    } else if (t.text == "and") {
      operand.kind = Operand::Kind::kAnd;
    } else if (t.text == "or") {
      operand.kind = Operand::Kind::kOr;
    } else {
      // With no lookup configured every function name is undefined.
      operand.function = syntax_.functions ? syntax_.functions(t.text) : nullptr;
      if (!operand.function) {
        return Error(t.line, "function \"" + std::string(t.text) + "\" not defined");
      }
      operand.kind = Operand::Kind::kFunction;
      operand.name = std::string(t.text);
    }
    // A field chained onto an identifier, as in "len.X", is rejected instead of being read as a
    // separate operand.
    if (Peek().kind == TK::kField && !Peek().spaced) {
      return Error(Peek().line, "unexpected \"." + std::string(Peek().text) + "\" after \"" +
                                    std::string(t.text) + "\"");
    }
    return base::Status();
  }

  base::Status ParseParenthesized(const Token& open, Operand& operand) {
    DepthGuard guard(depth_);
    if (base::Status s = CheckDepth(open.line); !s.ok()) return s;
    auto pipe = std::make_shared<Pipeline>();
    if (base::Status s = ParsePipeline(*pipe, open.line, false, false, "parenthesized pipeline");
        !s.ok()) {
      return s;
    }
    // The inner pipeline stops at a right delimiter or pipe too, so anything but ")" here means
    // the parenthesis was never closed.
    if (Peek().kind != TK::kRightParen) return Unexpected(Peek(), "parenthesized pipeline");
    Next();
    operand.kind = Operand::Kind::kPipeline;
    operand.pipeline = std::move(pipe);
    return base::Status();
  }

  bool IsDeclared(std::string_view name) const {
    // Searching from the newest name finds an inner declaration first; duplicate names on the
    // stack are harmless.
    return std::find(vars_.rbegin(), vars_.rend(), name) != vars_.rend();
  }

  std::string_view name_;
  std::vector<Token> tokens_;
  const Syntax& syntax_;
  // Index of the next token; it never moves past the final one.
  std::size_t pos_ = 0;
  int depth_ = 0;       // nested controls, definitions and parentheses
  int loop_depth_ = 0;  // enclosing range bodies, for break and continue
  // Line of the latest action or of end of input, used for the end lines of templates and for some
  // error lines.
  int end_line_ = 1;
  // Stack of names in scope, always starting with "$" at the bottom.
  std::vector<std::string> vars_;
  // Finished {{define}} and {{block}} templates, in completion order.
  std::vector<Template> defined_;
};

}  // namespace

base::Result<std::vector<Template>> ParseTemplates(std::string_view name, std::string_view text,
                                                   const Syntax& syntax) {
  // Lexer errors are returned unchanged; the tokens then go to a fresh Parser.
  base::Result<std::vector<Token>> tokens =
      Lex(name, text, syntax.left_delim, syntax.right_delim);
  if (!tokens.ok()) return tokens.status();
  return Parser(name, std::move(*tokens), syntax).Run();
}

}  // namespace pergola::tmpl::internal
