/*
 * Turns a log message and its arguments into text. Format walks a printf-like format byte by byte
 * and hands each "%verb" the next argument; it marks missing, extra or verbless placeholders
 * inline with "%!". MessageText and FormatMessage decide whether the text is itself a format or
 * gets " %v" per argument. Quote renders the "%q" form.
 */
#include "logs/message_text.hpp"

namespace pergola::logs {
namespace {

bool HasFormat(std::string_view text) {
  // A text counts as a format only with some "%" and no "%%" anywhere. Otherwise one " %v" is
  // appended per argument, so "done" with two arguments becomes "done %v %v".
  return text.find('%') != std::string_view::npos && text.find("%%") == std::string_view::npos;
}

// The message followed by one blank and one default placeholder per argument.
std::string WithDefaultPlaceholders(std::string_view text, std::size_t count) {
  std::string format(text);
  for (std::size_t i = 0; i < count; ++i) format += " %v";
  return format;
}

void AppendQuoted(std::string& out, const Arg& arg) {
  // A list quotes each element on its own, giving ["a" "b"]; any other argument is quoted in its
  // default form, so 3 becomes "3".
  if (const auto* list = arg.AsList()) {
    out += '[';
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out += ' ';
      out += Quote((*list)[i]);
    }
    out += ']';
    return;
  }
  std::string text;
  arg.AppendDefaultForm(text);
  out += Quote(text);
}

// Writes the placeholder `verb` for `arg`, or its marker when the argument is missing.
void AppendPlaceholder(std::string& out, char verb, const Arg* arg) {
  if (arg == nullptr) {
    out += "%!";
    out += verb;
    out += "(MISSING)";
  } else if (verb == 's' || verb == 'd' || verb == 'v') {
    arg->AppendDefaultForm(out);
  } else if (verb == 'q') {
    AppendQuoted(out, *arg);
  } else {
    out += "%!";
    out += verb;
    out += '(';
    arg->AppendDefaultForm(out);
    out += ')';
  }
}

// The length of the valid UTF-8 sequence of two to four bytes at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  unsigned char lead = byte(0);
  // The length is taken from the lead before the lead is checked: 0xE0 to 0xEF give 3 and 0xF0 to
  // 0xF4 give 4. Leads below 0xC2 or above 0xF4 are then refused.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(i)) return 0;
  }
  // Overlong forms, surrogates and code points above U+10FFFF are not UTF-8.
  unsigned char second = byte(1);
  if (lead == 0xE0 && second < 0xA0) return 0;
  if (lead == 0xED && second > 0x9F) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second > 0x8F) return 0;
  return length;
}

void AppendHexEscape(std::string& out, std::string_view prefix, unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Appends the escaped form of the ASCII byte `c`.
void AppendAsciiQuoted(std::string& out, char c) {
  // The two strings are parallel: a byte at position n of the first is written as a backslash and
  // the letter at n of the second, so a line feed becomes \n.
  constexpr std::string_view kEscaped = "\"\\\a\b\f\n\r\t\v";
  constexpr std::string_view kLetters = "\"\\abfnrtv";
  if (std::size_t at = kEscaped.find(c); at != std::string_view::npos) {
    out += '\\';
    out += kLetters[at];
    return;
  }
  if (c < 0x20 || c == 0x7F) {
    AppendHexEscape(out, "\\x", static_cast<unsigned char>(c));
  } else {
    out += c;
  }
}

}  // namespace

std::string Format(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
    } else if (i + 1 == format.size()) {
      out += "%!(NOVERB)";
    } else if (format[++i] == '%') {
      out += '%';
    } else {
      AppendPlaceholder(out, format[i], next < args.size() ? &args[next] : nullptr);
      ++next;
    }
  }
  // Arguments that no placeholder used follow the text: "%d" with 1 and 2 gives "1%!(EXTRA 2)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t i = next; i < args.size(); ++i) {
      if (i > next) out += ", ";
      args[i].AppendDefaultForm(out);
    }
    out += ')';
  }
  return out;
}

std::string FormatMessage(std::string_view text, std::span<const Arg> args) {
  if (args.empty()) return std::string(text);
  if (HasFormat(text)) return Format(text, args);
  return Format(WithDefaultPlaceholders(text, args.size()), args);
}

std::string MessageText(const Message& message, std::span<const Arg> args) {
  if (message.is_text) return FormatMessage(message.text, args);
  if (args.empty()) return std::string(message.text);
  return Format(WithDefaultPlaceholders(message.text, args.size()), args);
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      AppendAsciiQuoted(out, text[i]);
      ++i;
      continue;
    }
    std::size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) {
      AppendHexEscape(out, "\\x", byte);
      ++i;
    } else if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F, the C1 control characters.
      AppendHexEscape(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out += '"';
  return out;
}

}  // namespace pergola::logs
