#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/ascii.hpp"

// 256-entry tables of the byte classes that the wire format is built from. One lookup per byte
// keeps the hot loops of the parser branch-light; the tables are constexpr, so nothing is set up
// at run time.
namespace pergola::http::internal {

// RFC 9110 5.6.2: tchar, the bytes of a token (method names, field names).
inline constexpr base::ByteSet kTokenChar = base::MakeByteSet("!#$%&'*+-.^_`|~", true);

// RFC 3986 3.2.2: the bytes of a reg-name or IPv4 address (unreserved, sub-delims and "%" of a
// pct-encoded octet).
inline constexpr base::ByteSet kRegNameChar = base::MakeByteSet("-._~!$&'()*+,;=%", true);

// RFC 3986 3.1: the bytes of a URI scheme after its first letter.
inline constexpr base::ByteSet kSchemeChar = base::MakeByteSet("+-.", true);

// RFC 9110 5.5: the bytes of a field value: HTAB, visible ASCII, SP and obs-text (0x80-0xFF).
inline constexpr base::ByteSet kFieldValueChar = [] {
  base::ByteSet table{};
  for (int c = 0; c < 256; ++c) table[c] = c == '\t' || (c >= 0x20 && c != 0x7F);
  return table;
}();

constexpr bool IsTokenChar(char c) { return base::Contains(kTokenChar, c); }
constexpr bool IsRegNameChar(char c) { return base::Contains(kRegNameChar, c); }
constexpr bool IsSchemeChar(char c) { return base::Contains(kSchemeChar, c); }
constexpr bool IsFieldValueChar(char c) { return base::Contains(kFieldValueChar, c); }

// RFC 5234 B.1: CTL, the control bytes 0x00-0x1F and 0x7F.
constexpr bool IsControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// ASCII letter case by table, for the loops that fold every byte of a name.
inline constexpr std::array<char, 256> kLowerCase = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return table;
}();
inline constexpr std::array<char, 256> kUpperCase = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return table;
}();

// Whether every byte of `value` may stand in a field value. Looks at eight bytes at a time and
// only at single bytes in a word that holds a control byte, since values are mostly long
// printable runs (user agents, cookies).
inline bool IsFieldValue(std::string_view value) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= value.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, value.data() + i, 8);
    std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
    std::uint64_t is_del = ((word ^ (kOnes * 0x7F)) - kOnes) & ~(word ^ (kOnes * 0x7F)) & kHighBits;
    if ((below_space | is_del) == 0) continue;
    for (std::size_t j = i; j < i + 8; ++j) {
      if (!IsFieldValueChar(value[j])) return false;
    }
  }
  for (; i < value.size(); ++i) {
    if (!IsFieldValueChar(value[i])) return false;
  }
  return true;
}

constexpr bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

}  // namespace pergola::http::internal
