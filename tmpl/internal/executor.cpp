#include "tmpl/internal/executor.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tmpl/internal/escape.hpp"
#include "tmpl/internal/format.hpp"

namespace pergola::tmpl::internal {
namespace {

enum class Flow { kNormal, kBreak, kContinue };

const Value kMissing;

// The value of a pipeline. One read from the data, from "." or from the template is borrowed:
// those outlive the evaluation and whatever runs with the value as ".", so reading a field takes
// no reference count. A value computed on the way (a function's result, a variable's copy) is
// owned. The text of a root field is kept as it lies, and made into a value only for a use that
// needs one: printing it or testing it needs none.
class Evaluated {
 public:
  // Null.
  Evaluated() = default;
  static Evaluated Borrow(const Value& value) { return Evaluated(State::kBorrowed, &value); }
  static Evaluated Own(Value value) {
    Evaluated evaluated(State::kOwned, nullptr);
    evaluated.owned_.emplace(std::move(value));
    return evaluated;
  }
  static Evaluated Text(std::string_view text) {
    Evaluated evaluated(State::kText, nullptr);
    evaluated.text_ = text;
    return evaluated;
  }

  const Value& get() const {
    if (state_ == State::kBorrowed) return *borrowed_;
    if (state_ == State::kText) {
      owned_.emplace(text_);
      state_ = State::kOwned;
    }
    return *owned_;
  }
  const Value& operator*() const { return get(); }
  const Value* operator->() const { return &get(); }
  bool is_owned() const { return state_ != State::kBorrowed; }
  // The value to keep: a copy of a borrowed one, or the owned one itself.
  Value Take() && {
    if (state_ == State::kBorrowed) return *borrowed_;
    get();
    return std::move(*owned_);
  }

  bool IsTrue() const { return state_ == State::kText ? !text_.empty() : get().IsTrue(); }
  void Escape(std::span<const Escaper> escapers, std::string& out) const {
    if (state_ == State::kText) {
      EscapeText(escapers, text_, out);
    } else {
      ApplyEscapers(escapers, get(), out);
    }
  }

 private:
  enum class State { kBorrowed, kOwned, kText };
  Evaluated(State state, const Value* borrowed) : state_(state), borrowed_(borrowed) {}

  mutable State state_ = State::kBorrowed;
  const Value* borrowed_ = &kMissing;
  std::string_view text_;
  mutable std::optional<Value> owned_;  // engaged while kOwned
};

using EvalResult = base::Result<Evaluated>;

class Executor {
 public:
  Executor(const EscapeCache& escaped, std::string& out) : escaped_(escaped), out_(out) {}

  base::Status Run(const Template& t, const Value& data) {
    dollar_ = &data;
    return ExecList(t, t.root, data);
  }

  // The root is `fields`, stood for by root_ until a template needs it whole.
  base::Status Run(const Template& t, std::span<const Field> fields) {
    fields_ = fields;
    dollar_ = &root_;
    return ExecList(t, t.root, root_);
  }

 private:
  static base::Status Error(const Template& t, int line, const std::string& message) {
    return base::Status::Error(t.file + ":" + std::to_string(line) + ": " + message);
  }

  base::Status ExecList(const Template& t, const NodeList& list, const Value& dot) {
    if (++depth_ > kMaxExecDepth) {
      return Error(t, list.empty() ? 0 : list[0]->line,
                   "templates nested deeper than " + std::to_string(kMaxExecDepth));
    }
    std::size_t scope = vars_.size();
    base::Status status;
    for (const NodePtr& node : list) {
      status = ExecNode(t, *node, dot);
      if (!status.ok() || flow_ != Flow::kNormal) break;
    }
    vars_.resize(scope);
    --depth_;
    return status;
  }

  base::Status ExecNode(const Template& t, const Node& node, const Value& dot) {
    switch (node.kind) {
      case Node::Kind::kText:
        out_ += static_cast<const TextNode&>(node).text;
        return base::Status();
      case Node::Kind::kAction: return ExecAction(t, static_cast<const ActionNode&>(node), dot);
      case Node::Kind::kIf:
      case Node::Kind::kWith: return ExecIfWith(t, static_cast<const BranchNode&>(node), dot);
      case Node::Kind::kRange: return ExecRange(t, static_cast<const BranchNode&>(node), dot);
      case Node::Kind::kTemplate: return ExecCall(t, static_cast<const TemplateNode&>(node), dot);
      case Node::Kind::kBreak: flow_ = Flow::kBreak; return base::Status();
      case Node::Kind::kContinue: flow_ = Flow::kContinue; return base::Status();
    }
    return base::Status();
  }

  base::Status ExecAction(const Template& t, const ActionNode& action, const Value& dot) {
    const Operand* read = FieldRead(*action.pipe);
    // {{.Key}} of the root fields: its text, escaped where it lies.
    if (read && &dot == &root_ && read->fields.size() == 1) {
      if (const Field* found = FindField(read->fields[0])) {
        EscapeText(action.escapers, found->text, out_);
        return base::Status();
      }
    }
    EvalResult value = read ? EvalFields(t, *action.pipe, dot, *read, false)
                            : EvalPipeline(t, *action.pipe, dot, true);
    if (!value.ok()) return value.status();
    if (action.pipe->variables.empty()) value->Escape(action.escapers, out_);
    return base::Status();
  }

  base::Status ExecIfWith(const Template& t, const BranchNode& branch, const Value& dot) {
    std::size_t scope = vars_.size();
    EvalResult value = EvalPipeline(t, *branch.pipe, dot, true);
    if (!value.ok()) return value.status();
    base::Status status;
    if (value->IsTrue()) {
      status = ExecList(t, branch.body, branch.kind == Node::Kind::kWith ? value->get() : dot);
    } else {
      status = ExecList(t, branch.else_body, dot);
    }
    vars_.resize(scope);
    return status;
  }

  // One pass of a range body with its variables; false when the loop is to stop.
  bool Iterate(const Template& t, const BranchNode& loop, const Value& key, const Value& item,
               base::Status& status) {
    const std::vector<std::string>& names = loop.pipe->variables;
    std::size_t scope = vars_.size();
    if (names.size() == 1) vars_.emplace_back(names[0], item);
    if (names.size() == 2) {
      vars_.emplace_back(names[0], key);
      vars_.emplace_back(names[1], item);
    }
    status = ExecList(t, loop.body, item);
    vars_.resize(scope);
    Flow flow = std::exchange(flow_, Flow::kNormal);
    return status.ok() && flow != Flow::kBreak;
  }

  base::Status ExecRange(const Template& t, const BranchNode& loop, const Value& dot) {
    EvalResult evaluated = EvalPipeline(t, *loop.pipe, dot, false);
    if (!evaluated.ok()) return evaluated.status();
    const Value* value = &evaluated->get();
    base::Status status;
    bool any = false;
    switch (value->kind()) {
      case Value::Kind::kNull: break;
      case Value::Kind::kList: {
        const Value::List& list = value->AsList();
        any = !list.empty();
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (!Iterate(t, loop, Value(static_cast<std::int64_t>(i)), list[i], status)) break;
        }
        break;
      }
      case Value::Kind::kMap:
        any = !value->AsMap().empty();
        for (const auto& [key, item] : value->AsMap()) {
          if (!Iterate(t, loop, Value(key), item, status)) break;
        }
        break;
      case Value::Kind::kInt:
        any = value->AsInt() > 0;
        for (std::int64_t i = 0; i < value->AsInt(); ++i) {
          if (!Iterate(t, loop, Value(i), Value(i), status)) break;
        }
        break;
      default:
        return Error(t, loop.line, "range can't iterate over type " +
                                       std::string(Value::KindName(value->kind())));
    }
    if (!status.ok() || any) return status;
    return ExecList(t, loop.else_body, dot);
  }

  base::Status ExecCall(const Template& t, const TemplateNode& call, const Value& dot) {
    auto found = escaped_.templates.find(call.target);
    if (found == escaped_.templates.end()) {
      return Error(t, call.line, "no such template \"" + call.name + "\"");
    }
    if (!found->second.error.ok()) return found->second.error;
    EvalResult evaluated = Evaluated();
    if (call.pipe) {
      evaluated = EvalPipeline(t, *call.pipe, dot, false);
      if (!evaluated.ok()) return evaluated.status();
    }
    const Value& arg = evaluated->get();
    if (depth_ >= kMaxExecDepth) {
      return Error(t, call.line, "templates nested deeper than " + std::to_string(kMaxExecDepth));
    }
    // The callee sees its own "$" and none of the caller's variables.
    std::size_t outer_frame = std::exchange(frame_, vars_.size());
    const Value* outer_dollar = std::exchange(dollar_, &arg);
    Value outer_assigned = std::move(dollar_assigned_);
    const Template& callee = *found->second.tree;
    base::Status status = ExecList(callee, callee.root, arg);
    frame_ = outer_frame;
    dollar_ = outer_dollar;
    dollar_assigned_ = std::move(outer_assigned);
    return status;
  }

  // The operand of {{.}} or {{.A.B}}, the most common action, which is read without the steps
  // of a pipeline; null for any other pipeline.
  static const Operand* FieldRead(const Pipeline& pipe) {
    if (pipe.commands.size() != 1 || !pipe.variables.empty()) return nullptr;
    const std::vector<Operand>& operands = pipe.commands[0].operands;
    if (operands.size() != 1) return nullptr;
    Operand::Kind kind = operands[0].kind;
    return kind == Operand::Kind::kDot || kind == Operand::Kind::kField ? &operands[0] : nullptr;
  }

  EvalResult EvalPipeline(const Template& t, const Pipeline& pipe, const Value& dot,
                          bool bind_variables) {
    // Most actions are one command that declares nothing ({{.Name}}): its result is the value.
    if (pipe.commands.size() == 1 && pipe.variables.empty()) {
      return EvalCommand(t, pipe, pipe.commands[0], dot, nullptr);
    }
    Evaluated value;
    for (std::size_t i = 0; i < pipe.commands.size(); ++i) {
      EvalResult result = EvalCommand(t, pipe, pipe.commands[i], dot, i > 0 ? &value : nullptr);
      if (!result.ok()) return result;
      value = std::move(*result);
    }
    if (bind_variables && !pipe.variables.empty()) {
      if (pipe.is_assignment) {
        Assign(pipe.variables[0], value.get());
      } else {
        vars_.emplace_back(pipe.variables[0], value.get());
      }
    }
    return value;
  }

  EvalResult EvalCommand(const Template& t, const Pipeline& pipe, const Command& command,
                         const Value& dot, const Evaluated* piped) {
    const Operand& first = command.operands[0];
    bool callable = first.kind == Operand::Kind::kFunction || first.kind == Operand::Kind::kAnd ||
                    first.kind == Operand::Kind::kOr;
    if (!callable) {
      if (piped) {
        return Error(t, pipe.line, "can't give a piped value to a value that is not a function");
      }
      return EvalOperand(t, pipe, first, dot);
    }
    std::size_t count = command.operands.size() - 1 + (piped ? 1 : 0);
    if (first.kind != Operand::Kind::kFunction) {
      return EvalAndOr(t, pipe, command, dot, piped, count);
    }
    std::vector<Value> args;
    args.reserve(count);
    for (std::size_t i = 1; i < command.operands.size(); ++i) {
      EvalResult arg = EvalOperand(t, pipe, command.operands[i], dot);
      if (!arg.ok()) return arg;
      args.push_back(std::move(*arg).Take());
    }
    if (piped) args.push_back(piped->get());
    base::Result<Value> result = (*first.function)(args);
    if (!result.ok()) return Error(t, pipe.line, "calling " + first.name + ": " + result.message());
    return Evaluated::Own(std::move(*result));
  }

  // and / or evaluate their operands in order only as far as the result needs.
  EvalResult EvalAndOr(const Template& t, const Pipeline& pipe, const Command& command,
                       const Value& dot, const Evaluated* piped, std::size_t count) {
    bool is_and = command.operands[0].kind == Operand::Kind::kAnd;
    if (count == 0) {
      std::string name = is_and ? "and" : "or";
      return Error(t, pipe.line, "calling " + name + ": needs at least one argument");
    }
    Evaluated value;
    for (std::size_t i = 1; i <= count; ++i) {
      if (i < command.operands.size()) {
        EvalResult arg = EvalOperand(t, pipe, command.operands[i], dot);
        if (!arg.ok()) return arg;
        value = std::move(*arg);
      } else {
        value = *piped;
      }
      if (value.IsTrue() != is_and) break;
    }
    return value;
  }

  // "." and the template's literals outlive the evaluation, so what is read from them is
  // borrowed. A variable can be assigned again while its value is in use as ".", so what is read
  // from a variable is copied.
  EvalResult EvalOperand(const Template& t, const Pipeline& pipe, const Operand& operand,
                         const Value& dot) {
    switch (operand.kind) {
      case Operand::Kind::kDot:
      case Operand::Kind::kField: return EvalFields(t, pipe, dot, operand, false);
      case Operand::Kind::kVariable: {
        const Value* variable = FindVariable(operand.name);
        if (!variable) return Error(t, pipe.line, "undefined variable \"" + operand.name + "\"");
        return EvalFields(t, pipe, *variable, operand, variable != &root_);
      }
      case Operand::Kind::kLiteral: break;
      case Operand::Kind::kFunction: {
        base::Result<Value> result = (*operand.function)({});
        if (!result.ok()) {
          return Error(t, pipe.line, "calling " + operand.name + ": " + result.message());
        }
        return Evaluated::Own(std::move(*result));
      }
      case Operand::Kind::kAnd:
      case Operand::Kind::kOr:
        return Error(t, pipe.line, "and / or need arguments");
      case Operand::Kind::kPipeline: {
        if (++depth_ > kMaxExecDepth) return Error(t, pipe.line, "pipelines nested too deeply");
        EvalResult value = EvalPipeline(t, *operand.pipeline, dot, false);
        --depth_;
        if (!value.ok()) return value;
        if (operand.fields.empty()) return value;
        return EvalFields(t, pipe, value->get(), operand, value->is_owned());
      }
    }
    return Evaluated::Borrow(operand.literal);
  }

  // The value at the end of the operand's fields, read from `base`: copied when `base` may go
  // away before the value is used, else borrowed.
  EvalResult EvalFields(const Template& t, const Pipeline& pipe, const Value& base,
                        const Operand& operand, bool copy) {
    const Value* current = &base;
    auto field = operand.fields.begin();
    if (&base == &root_) {
      // The root fields: used whole, they become their map; a key reads its text in place.
      if (field == operand.fields.end()) return Evaluated::Borrow(Root());
      const Field* found = FindField(*field++);
      if (!found) {
        current = &kMissing;
      } else if (field == operand.fields.end()) {
        return Evaluated::Text(found->text);
      } else {
        return CantEvaluate(t, pipe, *field, Value::Kind::kString);  // a text has no fields
      }
    }
    for (; field != operand.fields.end(); ++field) {
      if (current->kind() != Value::Kind::kMap) {
        return CantEvaluate(t, pipe, *field, current->kind());
      }
      current = current->Find(*field);
      if (!current) current = &kMissing;  // a missing key reads as null
    }
    return copy ? Evaluated::Own(*current) : Evaluated::Borrow(*current);
  }

  static base::Status CantEvaluate(const Template& t, const Pipeline& pipe,
                                   const std::string& field, Value::Kind kind) {
    return Error(t, pipe.line, "can't evaluate field " + field + " in type " +
                                   std::string(Value::KindName(kind)));
  }

  // The root fields as one map, made at the first use that needs it whole.
  const Value& Root() {
    if (!root_built_) {
      Value::Map map;
      for (const Field& field : fields_) map.insert_or_assign(std::string(field.key), field.text);
      root_ = Value(std::move(map));
      root_built_ = true;
    }
    return root_;
  }

  // Of fields with the same key the last one counts, as in the map that Root() makes.
  const Field* FindField(std::string_view key) const {
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
      if (it->key == key) return &*it;
    }
    return nullptr;
  }

  // The variables of the template being executed, the latest declaration first; "$" is its
  // "." at the start unless declared anew.
  const Value* FindVariable(std::string_view name) const {
    for (std::size_t i = vars_.size(); i > frame_; --i) {
      if (vars_[i - 1].first == name) return &vars_[i - 1].second;
    }
    return name == "$" ? dollar_ : nullptr;
  }

  void Assign(std::string_view name, const Value& value) {
    for (std::size_t i = vars_.size(); i > frame_; --i) {
      if (vars_[i - 1].first == name) {
        vars_[i - 1].second = value;
        return;
      }
    }
    // "$" unless declared anew; the parser lets no other undeclared variable be assigned.
    if (name == "$") {
      dollar_assigned_ = value;
      dollar_ = &dollar_assigned_;
    }
  }

  const EscapeCache& escaped_;
  std::string& out_;
  // Declared variables; those of the template being executed start at frame_.
  std::vector<std::pair<std::string_view, Value>> vars_;
  std::size_t frame_ = 0;
  // "$" of the template being executed; dollar_assigned_ holds it once assigned.
  const Value* dollar_ = nullptr;
  Value dollar_assigned_;
  // Root fields, read in place; root_ stands for them as "." and "$", and holds their map once
  // Root() made it.
  std::span<const Field> fields_;
  Value root_;
  bool root_built_ = false;
  Flow flow_ = Flow::kNormal;
  int depth_ = 0;
};

}  // namespace

base::Status ExecuteTemplate(const EscapeCache& escaped, const Template& tree, const Value& data,
                             std::string& out) {
  return Executor(escaped, out).Run(tree, data);
}

base::Status ExecuteTemplate(const EscapeCache& escaped, const Template& tree,
                             std::span<const Field> fields, std::string& out) {
  return Executor(escaped, out).Run(tree, fields);
}

}  // namespace pergola::tmpl::internal
