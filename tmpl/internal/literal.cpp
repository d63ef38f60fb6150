/*
 * Turns the text of string and number tokens into values. DecodeString strips the quotes and, for
 * double-quoted strings, walks the body, decoding each escape through DecodeEscape. DecodeEscape
 * reads hex digits with ReadHex and writes code points as UTF-8 through AppendUtf8. ParseNumber
 * makes an int64 from decimal or 0x hexadecimal text and a double from text with a dot or an
 * exponent. Failures come back as std::nullopt, with no message, for the caller to report.
 */
#include "tmpl/internal/literal.hpp"

#include <charconv>
#include <cstdint>

#include "base/ascii.hpp"

namespace pergola::tmpl::internal {
namespace {

// Reads `count` hexadecimal digits at `text[i]`.
std::optional<char32_t> ReadHex(std::string_view text, std::size_t i, int count) {
  // count is at most 8, so the value fits char32_t; running past the end or meeting a non-hex
  // digit fails.
  if (i + count > text.size()) return std::nullopt;
  char32_t code = 0;
  for (int k = 0; k < count; ++k) {
    int digit = base::HexValue(text[i + k]);
    if (digit < 0) return std::nullopt;
    code = code * 16 + static_cast<char32_t>(digit);
  }
  return code;
}

// Decodes the escape at text[i] (just after the backslash); returns how many bytes it used.
std::optional<std::size_t> DecodeEscape(std::string_view text, std::size_t i, std::string& out) {
  // A backslash at the very end of the body has nothing after it and fails.
  if (i >= text.size()) return std::nullopt;
  char c = text[i];
  switch (c) {
    case 'a': out += '\a'; return 1;
    case 'b': out += '\b'; return 1;
    case 'f': out += '\f'; return 1;
    case 'n': out += '\n'; return 1;
    case 'r': out += '\r'; return 1;
    case 't': out += '\t'; return 1;
    case 'v': out += '\v'; return 1;
    case '\\': case '"': case '\'': out += c; return 1;
    default: break;
  }
  if (c == 'x' || c == 'u' || c == 'U') {
    int count = c == 'x' ? 2 : c == 'u' ? 4 : 8;
    std::optional<char32_t> code = ReadHex(text, i + 1, count);
    if (!code) return std::nullopt;
    // \xHH appends that byte itself, not its UTF-8 form, so \xff yields the single byte 0xFF.
    if (c == 'x') {
      out += static_cast<char>(*code);
    } else {
      // Out-of-range and surrogate code points are rejected here, rather than turned into U+FFFD
      // as AppendUtf8 would do.
      if (*code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
      AppendUtf8(out, *code);
    }
    return static_cast<std::size_t>(count) + 1;
  }
  // Octal takes exactly three digits, up to \377 (255); \400 is 256 and fails, and a lone \7 fails
  // too.
  if (c >= '0' && c <= '7') {
    if (i + 3 > text.size()) return std::nullopt;
    int value = 0;
    for (int k = 0; k < 3; ++k) {
      char d = text[i + k];
      if (d < '0' || d > '7') return std::nullopt;
      value = value * 8 + (d - '0');
    }
    if (value > 255) return std::nullopt;
    out += static_cast<char>(value);
    return 3;
  }
  return std::nullopt;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t code) {
  // Out-of-range and surrogate code points are written as U+FFFD.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::optional<std::string> DecodeString(std::string_view token) {
  // Expects a token as the lexer cuts it, quotes included; only the first byte is looked at to
  // choose raw or quoted.
  if (token.size() < 2) return std::nullopt;
  std::string_view body = token.substr(1, token.size() - 2);
  if (token.front() == '`') return std::string(body);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] != '\\') {
      out += body[i++];
      continue;
    }
    std::optional<std::size_t> used = DecodeEscape(body, i + 1, out);
    if (!used) return std::nullopt;
    // Moves past the backslash and the bytes the escape used, so i always lands on the next unread
    // byte.
    i += 1 + *used;
  }
  return out;
}

std::optional<Value> ParseNumber(std::string_view token) {
  std::string_view digits = token;
  bool negative = false;
  // The sign is stripped because std::from_chars takes no '+' and the hex check needs "0x" right
  // at the start.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  const char* end = digits.data() + digits.size();
  // Hex is tried before the exponent check, so "0x1e" is the int 30.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data() + 2, end, magnitude, 16);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    // The negative limit is one larger so that -0x8000000000000000 reaches int64's minimum.
    if (magnitude > (negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1)) {
      return std::nullopt;
    }
    // 0 - magnitude wraps in unsigned arithmetic before the cast, giving the negative value.
    return Value(static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude));
  }
  if (digits.find_first_of(".eE") == std::string_view::npos) {
    // The whole token, sign included, goes to ParseInt64.
    std::optional<std::int64_t> value = base::ParseInt64(token);
    if (!value) return std::nullopt;
    return Value(*value);
  }
  // Refuses a second sign such as "--1.5", which from_chars would otherwise read as -1.5.
  if (!base::IsDigit(digits[0]) && digits[0] != '.') return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  // The sign is applied by negation, so "-0.0" gives negative zero.
  return Value(negative ? -value : value);
}

}  // namespace pergola::tmpl::internal
