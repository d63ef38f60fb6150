/*
 * Implements the built-in template functions and hands them out through FindBuiltin. Each function
 * takes the evaluated operands as a span of Values and returns either a Value or an error status,
 * and none keeps state between calls. The comparison functions share Compare and Equal, and the
 * print functions share the printed form from format.hpp. html, js and urlquery first print their
 * operands the way print does, then escape that text. Builtins builds the name table once on first
 * use, and FindBuiltin only reads it.
 */
#include "tmpl/internal/functions.hpp"

#include <map>

#include "tmpl/internal/escape.hpp"
#include "tmpl/internal/format.hpp"

namespace pergola::tmpl::internal {
namespace {

using Args = std::span<const Value>;
using Kind = Value::Kind;

base::Status Fail(std::string message) { return base::Status::Error(std::move(message)); }

std::string KindOf(const Value& v) { return std::string(Value::KindName(v.kind())); }

// Exact operand count check used by the fixed-arity functions; the message gives both counts, e.g.
// "want 2, got 3".
base::Status WantArgs(Args args, std::size_t want) {
  if (args.size() == want) return base::Status();
  return Fail("wrong number of arguments: want " + std::to_string(want) + ", got " +
              std::to_string(args.size()));
}

bool IsText(const Value& v) { return v.kind() == Kind::kString || v.kind() == Kind::kSafeHtml; }

// -1, 0 or 1; an error for values that have no order.
base::Result<int> Compare(const Value& a, const Value& b) {
  // Two ints compare as int64, so values above 2^53, which a double cannot tell apart, still order
  // correctly; other number pairs go through AsNumber.
  if (a.kind() == Kind::kInt && b.kind() == Kind::kInt) {
    return a.AsInt() < b.AsInt() ? -1 : a.AsInt() > b.AsInt() ? 1 : 0;
  }
  if (a.is_number() && b.is_number()) {
    return a.AsNumber() < b.AsNumber() ? -1 : a.AsNumber() > b.AsNumber() ? 1 : 0;
  }
  // String and SafeHtml compare with each other bytewise, so "B" orders before "a".
  if (IsText(a) && IsText(b)) {
    int c = a.AsString().compare(b.AsString());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Lists, maps, bools, null and mixed text/number pairs have no order and end here.
  return Fail("incompatible types for comparison: " + KindOf(a) + " and " + KindOf(b));
}

base::Result<bool> Equal(const Value& a, const Value& b) {
  // Null equals only null, so eq nil 0 is false rather than an error.
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  // Bools are handled here because Compare gives them no order; a bool against a non-bool falls
  // through to Compare and fails.
  if (a.kind() == Kind::kBool && b.kind() == Kind::kBool) return a.AsBool() == b.AsBool();
  base::Result<int> order = Compare(a, b);
  if (!order.ok()) return order.status();
  return *order == 0;
}

base::Result<Value> Eq(Args args) {
  if (args.size() < 2) return Fail("eq needs at least two arguments");
  // True when the first operand equals any later one, checked left to right and stopping at the
  // first match, so eq 1 1 "a" is true while eq 1 "a" 1 fails on the incompatible pair.
  for (std::size_t i = 1; i < args.size(); ++i) {
    base::Result<bool> equal = Equal(args[0], args[i]);
    if (!equal.ok()) return equal.status();
    if (*equal) return Value(true);
  }
  return Value(false);
}

base::Result<Value> Ne(Args args) {
  if (base::Status s = WantArgs(args, 2); !s.ok()) return s;
  base::Result<bool> equal = Equal(args[0], args[1]);
  if (!equal.ok()) return equal.status();
  return Value(!*equal);
}

enum class Test { kLt, kLe, kGt, kGe };

template <Test kTest>
base::Result<Value> Order(Args args) {
  if (base::Status s = WantArgs(args, 2); !s.ok()) return s;
  base::Result<int> order = Compare(args[0], args[1]);
  if (!order.ok()) return order.status();
  switch (kTest) {
    case Test::kLt: return Value(*order < 0);
    case Test::kLe: return Value(*order <= 0);
    case Test::kGt: return Value(*order > 0);
    case Test::kGe: return Value(*order >= 0);
  }
  return Value();
}

base::Result<Value> Not(Args args) {
  if (base::Status s = WantArgs(args, 1); !s.ok()) return s;
  // Truth comes from Value::IsTrue, so not accepts any kind.
  return Value(!args[0].IsTrue());
}

base::Result<Value> Len(Args args) {
  if (base::Status s = WantArgs(args, 1); !s.ok()) return s;
  const Value& v = args[0];
  switch (v.kind()) {
    case Kind::kString:
    // Counts bytes, not characters.
    case Kind::kSafeHtml: return Value(static_cast<std::int64_t>(v.AsString().size()));
    case Kind::kList: return Value(static_cast<std::int64_t>(v.AsList().size()));
    case Kind::kMap: return Value(static_cast<std::int64_t>(v.AsMap().size()));
    default: return Fail("len of type " + KindOf(v));
  }
}

base::Result<Value> Index(Args args) {
  if (args.empty()) return Fail("index needs a value to index");
  Value current = args[0];
  // Each further operand goes one level deeper: index .M "a" 2 takes key "a", then element 2. A
  // missing map key yields null and lookup continues, so the error comes only if that null is
  // indexed again. A list index outside [0, size) is an error.
  for (const Value& key : args.subspan(1)) {
    if (current.kind() == Kind::kList) {
      if (key.kind() != Kind::kInt) return Fail("cannot index a list with type " + KindOf(key));
      std::int64_t i = key.AsInt();
      if (i < 0 || static_cast<std::size_t>(i) >= current.AsList().size()) {
        return Fail("index out of range: " + std::to_string(i));
      }
      current = Value(current.AsList()[static_cast<std::size_t>(i)]);
    } else if (current.kind() == Kind::kMap) {
      if (key.kind() != Kind::kString) return Fail("cannot index a map with type " + KindOf(key));
      const Value* found = current.Find(key.AsString());
      current = found ? *found : Value();
    } else {
      return Fail("can't index item of type " + KindOf(current));
    }
  }
  return current;
}

base::Result<Value> Slice(Args args) {
  if (args.empty() || args.size() > 3) return Fail("slice needs a value and at most two indexes");
  const Value& v = args[0];
  bool is_list = v.kind() == Kind::kList;
  if (!is_list && v.kind() != Kind::kString) return Fail("can't slice item of type " + KindOf(v));
  std::int64_t size = static_cast<std::int64_t>(is_list ? v.AsList().size() : v.AsString().size());
  // Omitted bounds cover the whole value: slice x 2 on length 5 gives [2:5]. Strings are cut by
  // bytes, so slice "hello" 1 3 is "el".
  std::int64_t bounds[2] = {0, size};
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].kind() != Kind::kInt) return Fail("slice index of type " + KindOf(args[i]));
    bounds[i - 1] = args[i].AsInt();
  }
  // Only 0 <= low <= high <= size passes, which also keeps the size_t casts below non-negative.
  if (bounds[0] < 0 || bounds[1] < bounds[0] || bounds[1] > size) {
    return Fail("slice bounds out of range [" + std::to_string(bounds[0]) + ":" +
                std::to_string(bounds[1]) + "] of length " + std::to_string(size));
  }
  auto from = static_cast<std::size_t>(bounds[0]);
  auto count = static_cast<std::size_t>(bounds[1] - bounds[0]);
  if (!is_list) return Value(v.AsString().substr(from, count));
  const Value::List& list = v.AsList();
  return Value(Value::List(list.begin() + static_cast<std::ptrdiff_t>(from),
                           list.begin() + static_cast<std::ptrdiff_t>(from + count)));
}

base::Result<Value> PrintFunction(Args args) { return Value(Print(args)); }

base::Result<Value> Println(Args args) {
  // Unlike print, a blank goes between every pair of operands, and a newline ends the text.
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    AppendText(out, args[i]);
  }
  out += '\n';
  return Value(std::move(out));
}

base::Result<Value> PrintfFunction(Args args) {
  // The first operand must be String or SafeHtml; the rest feed its verbs.
  if (args.empty() || !IsText(args[0])) return Fail("printf needs a format string");
  base::Result<std::string> text = Printf(args[0].AsString(), args.subspan(1));
  if (!text.ok()) return text.status();
  return Value(std::move(*text));
}

base::Result<Value> Html(Args args) {
  std::string out;
  // Escapes the print form of all operands together, so html 1 2 escapes "1 2".
  EscapeHtml(Print(args), out);
  return Value(std::move(out));
}

base::Result<Value> Js(Args args) {
  std::string out;
  EscapeJsString(Print(args), out, false);
  return Value(std::move(out));
}

base::Result<Value> UrlQuery(Args args) {
  std::string out;
  EscapeUrlQuery(Print(args), out);
  return Value(std::move(out));
}

const std::map<std::string_view, std::shared_ptr<const Function>>& Builtins() {
  // A function-local static is initialized exactly once even under concurrent first calls, and
  // afterwards the map is only read. Keys view string literals, which live for the whole program.
  static const auto kBuiltins = [] {
    std::map<std::string_view, std::shared_ptr<const Function>> table;
    auto add = [&](std::string_view name, base::Result<Value> (*fn)(Args)) {
      table[name] = std::make_shared<const Function>(fn);
    };
    add("not", Not);
    add("len", Len);
    add("index", Index);
    add("slice", Slice);
    add("print", PrintFunction);
    add("printf", PrintfFunction);
    add("println", Println);
    add("eq", Eq);
    add("ne", Ne);
    add("lt", Order<Test::kLt>);
    add("le", Order<Test::kLe>);
    add("gt", Order<Test::kGt>);
    add("ge", Order<Test::kGe>);
    add("html", Html);
    add("js", Js);
    add("urlquery", UrlQuery);
    return table;
  }();
  return kBuiltins;
}

}  // namespace

std::shared_ptr<const Function> FindBuiltin(std::string_view name) {
  auto found = Builtins().find(name);
  // Hands back a shared copy of the entry, so the caller may keep the function; an unknown name
  // gives null.
  return found == Builtins().end() ? nullptr : found->second;
}

}  // namespace pergola::tmpl::internal
