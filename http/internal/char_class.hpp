#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// 256-entry tables of the byte classes that the wire format is built from. One lookup per byte
// keeps the hot loops of the parser branch-light; the tables are constexpr, so nothing is set up
// at run time.
namespace pergola::http::internal {

using ByteTable = std::array<bool, 256>;

constexpr ByteTable MakeTable(std::string_view members, bool alnum) {
  ByteTable table{};
  for (int c = 0; c < 256; ++c) {
    bool is_alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    table[c] = alnum && is_alnum;
  }
  for (char c : members) table[static_cast<unsigned char>(c)] = true;
  return table;
}

// RFC 9110 5.6.2: tchar, the bytes of a token (method names, field names).
inline constexpr ByteTable kTokenChar = MakeTable("!#$%&'*+-.^_`|~", true);

// RFC 3986 3.2.2: the bytes of a reg-name or IPv4 address (unreserved, sub-delims and "%" of a
// pct-encoded octet).
inline constexpr ByteTable kRegNameChar = MakeTable("-._~!$&'()*+,;=%", true);

// RFC 3986 3.1: the bytes of a URI scheme after its first letter.
inline constexpr ByteTable kSchemeChar = MakeTable("+-.", true);

constexpr bool IsTokenChar(char c) { return kTokenChar[static_cast<unsigned char>(c)]; }
constexpr bool IsRegNameChar(char c) { return kRegNameChar[static_cast<unsigned char>(c)]; }
constexpr bool IsSchemeChar(char c) { return kSchemeChar[static_cast<unsigned char>(c)]; }

// RFC 5234 B.1: CTL, the control bytes 0x00-0x1F and 0x7F.
constexpr bool IsControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// SP or HTAB, the optional white space of RFC 9110 5.6.3.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

}  // namespace pergola::http::internal
