/*
 * Turns template values into text: AppendText and ToText give the plain form of any value, Print
 * joins several values, and Printf walks a printf-like format. For each verb, Printf has ReadSpec
 * parse it into a Spec and FormatOne format the next argument. FormatOne pads text itself and
 * hands numbers to snprintf through a C format that CFormat builds from the Spec. A wrong verb, a
 * wrong argument type or a mismatch between verbs and arguments returns an error instead of the
 * text.
 */
#include "tmpl/internal/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/ascii.hpp"
#include "tmpl/internal/literal.hpp"

namespace pergola::tmpl::internal {
namespace {

// NaN and the infinities get fixed names; any other double gets the shortest form that
// std::to_chars gives back. If to_chars fails, nothing is appended, because the end is then the
// buffer's start.
void AppendDouble(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

// A quoted form of `text` with control bytes, quotes and backslashes escaped.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The remaining control bytes and DEL become \x with two hex digits, so byte 0x01 becomes
        // \x01. Bytes of 0x80 and above pass through unchanged, which keeps UTF-8 text whole.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A width or precision of -1 means it was not given, and a verb of 0 means the format ended before
// a verb.
struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// The C format of a spec for the verb `c` and the length modifier `length`.
std::string CFormat(const Spec& spec, std::string_view length, char c) {
  // With flags "-", width 5, precision 2, length "ll" and verb 'd', this builds "%-5.2lld".
  std::string f = "%" + spec.flags;
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  f.append(length);
  f += c;
  return f;
}

template <class T>
std::string CPrint(const std::string& format, T value) {
  // The first call only measures. The second writes size + 1 bytes, so that snprintf's terminating
  // NUL lands on the string's own terminator. A negative size from a failed format gives an empty
  // string.
  int size = std::snprintf(nullptr, 0, format.c_str(), value);
  std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, format.c_str(), value);
  return out;
}

void Pad(std::string& out, std::string text, const Spec& spec) {
  // Text is padded with spaces up to the width: on the right when the '-' flag is set, otherwise
  // on the left. For example, "ab" at width 5 becomes "   ab". The '0' flag has no effect here.
  std::size_t width = spec.width < 0 ? 0 : static_cast<std::size_t>(spec.width);
  if (text.size() >= width) {
    out += text;
  } else if (spec.flags.find('-') != std::string::npos) {
    out += text;
    out.append(width - text.size(), ' ');
  } else {
    out.append(width - text.size(), ' ');
    out += text;
  }
}

base::Status WrongType(const Spec& spec, const Value& arg) {
  return base::Status::Error(std::string("%") + spec.verb + " cannot format a " +
                             std::string(Value::KindName(arg.kind())));
}

base::Status FormatNumber(std::string& out, const Spec& spec, const Value& arg) {
  char v = spec.verb;
  // %d and %c need an integer, and %x or %X of an integer is printed as a long long.
  if (v == 'd' || v == 'c' || ((v == 'x' || v == 'X') && arg.kind() == Value::Kind::kInt)) {
    if (arg.kind() != Value::Kind::kInt) return WrongType(spec, arg);
    if (v == 'c') {
      std::string text;
      // %c writes the integer as a UTF-8 code point and pads it with Pad rather than snprintf.
      AppendUtf8(text, static_cast<char32_t>(arg.AsInt()));
      Pad(out, std::move(text), spec);
      return base::Status();
    }
    out += CPrint(CFormat(spec, "ll", v), static_cast<long long>(arg.AsInt()));
    return base::Status();
  }
  if (!arg.is_number()) return WrongType(spec, arg);
  out += CPrint(CFormat(spec, "", v), arg.AsNumber());
  return base::Status();
}

base::Status FormatOne(std::string& out, const Spec& spec, const Value& arg) {
  switch (spec.verb) {
    case 'v':
    case 's':
      // %v prints any kind, but %s takes only strings and safe HTML. A precision cuts the text to
      // that many bytes, so %.3s of "abcdef" gives "abc".
      if (spec.verb == 's' && arg.kind() != Value::Kind::kString &&
          arg.kind() != Value::Kind::kSafeHtml) {
        return WrongType(spec, arg);
      }
      {
        std::string text = ToText(arg);
        if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision)) {
          text.resize(static_cast<std::size_t>(spec.precision));
        }
        Pad(out, std::move(text), spec);
      }
      return base::Status();
    case 'q': {
      std::string text;
      // %q quotes the plain-text form of any kind of value.
      AppendQuoted(text, ToText(arg));
      Pad(out, std::move(text), spec);
      return base::Status();
    }
    case 't':
      if (arg.kind() != Value::Kind::kBool) return WrongType(spec, arg);
      Pad(out, arg.AsBool() ? "true" : "false", spec);
      return base::Status();
    case 'x':
    case 'X':
      // %x of a string gives two hex digits for each byte, so "hi" gives "6869".
      if (arg.kind() == Value::Kind::kString) {
        std::string text;
        for (unsigned char c : arg.AsString()) {
          text += CPrint(spec.verb == 'x' ? "%02x" : "%02X", c);
        }
        Pad(out, std::move(text), spec);
        return base::Status();
      }
      return FormatNumber(out, spec, arg);
    case 'd': case 'c': case 'f': case 'e': case 'E': case 'g': case 'G':
      return FormatNumber(out, spec, arg);
    default:
      return base::Status::Error(std::string("bad verb %") + spec.verb);
  }
}

// Reads flags, width, precision and verb at format[i] (just after '%').
std::size_t ReadSpec(std::string_view format, std::size_t i, Spec& spec) {
  // Flags may come in any order, and repeated flags are all kept.
  while (i < format.size() && std::string_view("-+ 0#").find(format[i]) != std::string_view::npos) {
    spec.flags += format[i++];
  }
  auto number = [&] {
    int n = 0;
    // A number stops growing once it reaches 1000. In "%99999d" the width reads as 9999, and the
    // leftover '9' is then taken as the verb, which ends in "bad verb %9".
    while (i < format.size() && base::IsDigit(format[i]) && n < 1000) {
      n = n * 10 + (format[i++] - '0');
    }
    return n;
  };
  if (i < format.size() && base::IsDigit(format[i])) spec.width = number();
  if (i < format.size() && format[i] == '.') {
    ++i;
    spec.precision = number();
  }
  // A verb of 0 tells Printf that the format ended right after the flags, width or precision.
  spec.verb = i < format.size() ? format[i++] : 0;
  return i;
}

}  // namespace

// Null appends nothing. Lists print as [a b] and maps as map[k:v ...] in the map's own order, with
// each item printed the same way.
void AppendText(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: return;
    case Value::Kind::kBool: out += value.AsBool() ? "true" : "false"; return;
    case Value::Kind::kInt: {
      char buffer[24];
      // 24 bytes hold any 64-bit integer, sign included, so the result is not checked.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.AsInt());
      out.append(buffer, end);
      return;
    }
    case Value::Kind::kDouble: AppendDouble(out, value.AsDouble()); return;
    case Value::Kind::kString:
    case Value::Kind::kSafeHtml: out += value.AsString(); return;
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& item : value.AsList()) {
        if (!std::exchange(first, false)) out += ' ';
        AppendText(out, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::kMap: {
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : value.AsMap()) {
        if (!std::exchange(first, false)) out += ' ';
        out += key;
        out += ':';
        AppendText(out, item);
      }
      out += ']';
      return;
    }
  }
}

std::string ToText(const Value& value) {
  std::string out;
  AppendText(out, value);
  return out;
}

std::string Print(std::span<const Value> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A space goes between two neighbours only when neither of them is a string. For example, 1,
    // 2, "x", 3 gives "1 2x3".
    bool is_text = args[i].kind() == Value::Kind::kString;
    if (i > 0 && !is_text && args[i - 1].kind() != Value::Kind::kString) out += ' ';
    AppendText(out, args[i]);
  }
  return out;
}

base::Result<std::string> Printf(std::string_view format, std::span<const Value> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    // "%%" writes one percent sign and takes no argument.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    Spec spec;
    i = ReadSpec(format, i + 1, spec);
    if (spec.verb == 0) return base::Status::Error("format ends in the middle of a verb");
    // Each verb takes the next argument in turn. "%d %d" with one argument fails with "missing
    // operand for %d", and leftover arguments fail after the loop.
    if (next >= args.size()) {
      return base::Status::Error(std::string("missing operand for %") + spec.verb);
    }
    if (base::Status s = FormatOne(out, spec, args[next++]); !s.ok()) return s;
  }
  if (next < args.size()) return base::Status::Error("more operands than verbs");
  return out;
}

}  // namespace pergola::tmpl::internal
