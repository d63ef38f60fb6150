#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ASCII helpers shared by every module. None of them looks at the locale: protocol and
// configuration text is compared byte for byte, with ASCII letters folded where asked.
namespace pergola::base {

constexpr char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hexadecimal digit; -1 for any other byte.
constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Space or horizontal tab only: the padding within a line of a protocol (the optional white
// space of a header field), where a line end is never padding.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A set of bytes as a 256-entry table, so that the test of a byte in a hot loop is one lookup.
using ByteSet = std::array<bool, 256>;
// The set of `members`, and of the ASCII letters and digits as well when `alnum`.
constexpr ByteSet MakeByteSet(std::string_view members, bool alnum = false) {
  ByteSet set{};
  for (int c = 0; c < 256; ++c) set[c] = alnum && (IsAlpha(char(c)) || IsDigit(char(c)));
  for (char c : members) set[static_cast<unsigned char>(c)] = true;
  return set;
}
constexpr bool Contains(const ByteSet& set, char c) { return set[static_cast<unsigned char>(c)]; }

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

// Removes ASCII white space (IsSpace) at both ends / the start / the end.
std::string_view Trim(std::string_view text);
std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);

// Removes blanks (IsBlank) at both ends. Inline: the request parser trims every header value.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Cuts `text` at every occurrence of `separator`; empty pieces are kept, so "a;;b" gives three
// pieces and "" gives one empty piece. The views point into `text`.
std::vector<std::string_view> Split(std::string_view text, char separator);

// A decimal integer with an optional leading "+" or "-", within the signed 64-bit range, and
// nothing else; std::nullopt for anything else (empty, blanks, hexadecimal, out of range).
std::optional<std::int64_t> ParseInt64(std::string_view text);

}  // namespace pergola::base
