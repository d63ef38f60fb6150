#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What a browser makes of escaped text, written from the languages' rules rather than from the
// escapers: the fuzz targets decode an escaper's output and compare it with its input. Each
// decoder returns std::nullopt for text that the language would not read as intended (a "&"
// that starts no character reference, a backslash at the end).
namespace pergola::fuzz {

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline void AppendUtf8(unsigned code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Character references: the named ones an escaper may write, and decimal or hexadecimal ones
// below U+10000 (HTML standard, 13.2.5 Tokenization, its character reference states, and 13.5
// Named character references).
inline std::optional<std::string> DecodeHtml(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    std::size_t end = text.find(';', i);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view name = text.substr(i + 1, end - i - 1);
    i = end;
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 5) return std::nullopt;
      unsigned code = 0;
      for (char c : digits) {
        int value = HexValue(c);
        if (value < 0 || (!hex && value > 9)) return std::nullopt;
        code = code * (hex ? 16 : 10) + static_cast<unsigned>(value);
      }
      if (code == 0 || code > 0xFFFF) return std::nullopt;
      AppendUtf8(code, out);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The content of a JavaScript string or regular expression literal: "\uXXXX", "\xXX", the
// single-letter escapes and, for any other character, the character itself (ECMAScript 12.9.4
// String Literals). Fails on a line end, which no literal may hold.
inline std::optional<std::string> DecodeJs(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r' || text.substr(i, 3) == "\xE2\x80\xA8" ||
        text.substr(i, 3) == "\xE2\x80\xA9") {
      return std::nullopt;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    std::size_t digits = text[i] == 'u' ? 4 : text[i] == 'x' ? 2 : 0;
    if (digits > 0) {
      if (i + digits >= text.size()) return std::nullopt;
      unsigned code = 0;
      for (std::size_t k = 1; k <= digits; ++k) {
        int value = HexValue(text[i + k]);
        if (value < 0) return std::nullopt;
        code = code * 16 + static_cast<unsigned>(value);
      }
      AppendUtf8(code, out);
      i += digits;
      continue;
    }
    switch (text[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

// The content of a CSS string: a backslash and one to six hexadecimal digits, with one blank
// after them eaten, is that code point (zero is U+FFFD); a backslash before any other character is
// the character (CSS Syntax Module Level 3, 4.3.7 Consume an escaped code point).
inline std::optional<std::string> DecodeCss(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    if (HexValue(text[i]) < 0) {
      out += text[i];
      continue;
    }
    std::size_t end = i;
    unsigned code = 0;
    while (end < text.size() && end - i < 6 && HexValue(text[end]) >= 0) {
      code = code * 16 + static_cast<unsigned>(HexValue(text[end++]));
    }
    if (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n')) ++end;
    i = end - 1;
    if (code > 0xFFFF) return std::nullopt;
    AppendUtf8(code == 0 ? 0xFFFD : code, out);
  }
  return out;
}

// Percent-decoding: "%XX" is the byte. A "%" without two hexadecimal digits fails when
// `strict`, else stays as it is (as a browser keeps it).
inline std::optional<std::string> DecodePercent(std::string_view text, bool strict) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (text[i] == '%' && strict) {
      return std::nullopt;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The scheme a browser reads in a URL attribute's value, lower-cased, or "" for a relative URL:
// tabs and line ends are removed anywhere and C0 controls and blanks at both ends (URL
// Standard, 4.4 URL parsing), then a letter and letters, digits, "+", "-" or "." up to a ":".
inline std::string BrowserScheme(std::string_view url) {
  std::string cleaned;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  auto is_c0_or_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!cleaned.empty() && is_c0_or_blank(cleaned.front())) cleaned.erase(0, 1);
  while (!cleaned.empty() && is_c0_or_blank(cleaned.back())) cleaned.pop_back();
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (cleaned.empty() || !is_alpha(cleaned[0])) return "";
  std::string scheme;
  for (char c : cleaned) {
    if (c == ':') return scheme;
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return "";
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return "";
}

// Whether following the URL cannot run script: relative, or http, https or mailto.
inline bool BrowserCannotRunScript(std::string_view url) {
  std::string scheme = BrowserScheme(url);
  return scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace pergola::fuzz
