#include "tmpl/internal/escape.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "base/ascii.hpp"
#include "tmpl/internal/context.hpp"
#include "tmpl/internal/format.hpp"

namespace pergola::tmpl::internal {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

void AppendUnicodeEscape(std::string& out, unsigned code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04X", code);
  out += buffer;
}

// RFC 3986, 2.3 Unreserved Characters.
bool IsUnreserved(char c) {
  return base::IsAlpha(c) || base::IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The bytes that a normalized URL keeps as they are: the unreserved characters and the
// delimiters of RFC 3986, 2.2 Reserved Characters, but for "'", "(" and ")", which could end a
// quoted attribute or a CSS url(...) and are encoded.
constexpr base::ByteSet kUrlKept = base::MakeByteSet(":/?#[]@!$&*+,;=-._~", true);

// The bytes that EscapeHtmlByte leaves as they are.
constexpr base::ByteSet kHtmlPlain = [] {
  base::ByteSet special = base::MakeByteSet(std::string_view("&<>\"'\0", 6));
  base::ByteSet plain{};
  for (std::size_t c = 0; c < plain.size(); ++c) plain[c] = !special[c];
  return plain;
}();

// How many bytes at the start of `text` belong to `set`.
std::size_t RunOf(const base::ByteSet& set, std::string_view text) {
  const char* end = text.data() + text.size();
  const char* at = text.data();
  while (at != end && base::Contains(set, *at)) ++at;
  return static_cast<std::size_t>(at - text.data());
}

// NUL becomes U+FFFD, as the tokenizer would make of it (or drop it) with an
// unexpected-null-character error (HTML standard, 13.2.5 Tokenization).
void EscapeHtmlByte(char c, std::string& out) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&#34;"; break;
    case '\'': out += "&#39;"; break;
    case '\0': out += "\xEF\xBF\xBD"; break;
    default: out += c;
  }
}

// The bytes of UTF-8 U+2028 and U+2029 end lines in JavaScript (ECMAScript 2023, 12.3 Line
// Terminators): string literals may hold them since ECMAScript 2019, regular expressions and
// older engines may not.
bool IsJsLineSeparator(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
         (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
}

void AppendJsNumber(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out += " null ";
    return;
  }
  out += ' ';
  AppendText(out, Value(d));
  out += ' ';
}

void AppendJsQuoted(std::string_view text, std::string& out) {
  out += '"';
  EscapeJsString(text, out, false);
  out += '"';
}

// One srcset candidate ("url" or "url 2x"), trimmed.
void FilterSrcsetCandidate(std::string_view candidate, std::string& out) {
  std::size_t blank = 0;
  while (blank < candidate.size() && !base::IsSpace(candidate[blank])) ++blank;
  std::string_view url = candidate.substr(0, blank);
  std::string_view descriptor = base::Trim(candidate.substr(blank));
  for (char c : descriptor) {
    if (!base::IsAlpha(c) && !base::IsDigit(c) && c != '.' && !base::IsSpace(c)) {
      out += kUnsafeMarker;
      return;
    }
  }
  if (!IsSafeUrl(url)) {
    out += kUnsafeMarker;
    return;
  }
  NormalizeUrl(url, out);
  if (!descriptor.empty()) {
    out += ' ';
    out += descriptor;
  }
}

void ApplyOne(Escaper escaper, std::string_view text, std::string& out) {
  switch (escaper) {
    case Escaper::kHtml:
    case Escaper::kRcdata:
    case Escaper::kAttr: EscapeHtml(text, out); return;
    case Escaper::kAttrName: FilterAttrName(text, out); return;
    case Escaper::kAttrUnquoted: EscapeAttrUnquoted(text, out); return;
    case Escaper::kUrlFilter: out += IsSafeUrl(text) ? text : kUnsafeMarker; return;
    case Escaper::kUrlNormalize: NormalizeUrl(text, out); return;
    case Escaper::kUrlQuery: EscapeUrlQuery(text, out); return;
    case Escaper::kSrcset: FilterSrcset(text, out); return;
    case Escaper::kJsValue: AppendJsQuoted(text, out); return;
    case Escaper::kJsString: EscapeJsString(text, out, false); return;
    case Escaper::kJsRegexp: EscapeJsString(text, out, true); return;
    case Escaper::kCssValue: FilterCssValue(text, out); return;
    case Escaper::kCssString: EscapeCssString(text, out); return;
    case Escaper::kElide: return;
  }
}

bool IsHtmlEscaper(Escaper escaper) {
  return escaper == Escaper::kHtml || escaper == Escaper::kRcdata || escaper == Escaper::kAttr;
}

// Whether `written`, the output of `escaper`, holds a byte that HTML escaping changes.
bool HoldsHtmlSpecial(Escaper escaper, std::string_view written) {
  switch (escaper) {
    // Of those bytes a normalized URL keeps only "&", and an encoded query part none.
    case Escaper::kUrlNormalize: return written.find('&') != std::string_view::npos;
    case Escaper::kUrlQuery: return false;
    default: return RunOf(kHtmlPlain, written) != written.size();
  }
}

// Runs each escaper after the first of `chain`, in order, over what the escapers before it
// appended to `out` from `start`. An HTML escaper leaves a text without special bytes unchanged,
// so such a text stays where it was written instead of being copied out and back.
void EscapeWritten(std::span<const Escaper> chain, std::size_t start, std::string& out) {
  for (std::size_t i = 1; i < chain.size(); ++i) {
    std::string_view written = std::string_view(out).substr(start);
    if (IsHtmlEscaper(chain[i]) && !HoldsHtmlSpecial(chain[i - 1], written)) continue;
    std::string previous(written);
    out.resize(start);
    ApplyOne(chain[i], previous, out);
  }
}

}  // namespace

void EscapeHtml(std::string_view text, std::string& out) {
  // Runs of bytes that need no escape are copied whole.
  while (true) {
    std::size_t plain = RunOf(kHtmlPlain, text);
    out.append(text.data(), plain);
    if (plain == text.size()) return;
    EscapeHtmlByte(text[plain], out);
    text.remove_prefix(plain + 1);
  }
}

// White space and ">" end an unquoted value; quotes, "<", "=" and "`" are errors in it (HTML
// standard, 13.2.5 Tokenization, the attribute value (unquoted) state), and "`" ended values
// in older browsers.
void EscapeAttrUnquoted(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case ' ': out += "&#32;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\f': out += "&#12;"; break;
      case '\r': out += "&#13;"; break;
      case '=': out += "&#61;"; break;
      case '`': out += "&#96;"; break;
      default: EscapeHtmlByte(c, out);
    }
  }
}

// "<" and ">" are escaped so that a value writes neither "</script" nor "<!--" (HTML standard,
// 4.12.1.3 Restrictions for contents of script elements); in a regular expression the
// metacharacters are escaped too, so that the value matches itself.
void EscapeJsString(std::string_view text, std::string& out, bool regexp) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '/': out += "\\/"; continue;
      case '"': case '\'': case '`': case '<': case '>': case '&': case '+': case '=':
        AppendUnicodeEscape(out, static_cast<unsigned char>(c));
        continue;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      AppendUnicodeEscape(out, static_cast<unsigned char>(c));
    } else if (IsJsLineSeparator(text, i)) {
      AppendUnicodeEscape(out, text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      i += 2;
    } else if (regexp && std::string_view("$()*.?[]^{|}-").find(c) != std::string_view::npos) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  // "//" would be a comment: a regular expression body is never empty (ECMAScript 2023,
  // 12.9.5 Regular Expression Literals).
  if (regexp && text.empty()) out += "(?:)";
}

void AppendJsValue(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Value::Kind::kNull: out += " null "; return;
    case Value::Kind::kBool: out += value.AsBool() ? " true " : " false "; return;
    case Value::Kind::kInt: AppendJsNumber(static_cast<double>(value.AsInt()), out); return;
    case Value::Kind::kDouble: AppendJsNumber(value.AsDouble(), out); return;
    case Value::Kind::kString:
    case Value::Kind::kSafeHtml: AppendJsQuoted(value.AsString(), out); return;
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& item : value.AsList()) {
        if (!std::exchange(first, false)) out += ',';
        AppendJsValue(item, out);
      }
      out += ']';
      return;
    }
    case Value::Kind::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.AsMap()) {
        if (!std::exchange(first, false)) out += ',';
        AppendJsQuoted(key, out);
        out += ':';
        AppendJsValue(item, out);
      }
      out += '}';
      return;
    }
  }
}

void EscapeCssString(std::string_view text, std::string& out) {
  for (char c : text) {
    if (base::IsAlpha(c) || base::IsDigit(c) || static_cast<unsigned char>(c) >= 0x80 ||
        c == ' ' || c == ',' || c == '.' || c == '_' || c == '-' || c == '#' || c == '%') {
      out += c;
      continue;
    }
    char buffer[8];
    // The blank ends the escape, so a following hex digit is not read as part of it (CSS
    // Syntax Level 3, 4.3.7 Consume an escaped code point).
    std::snprintf(buffer, sizeof buffer, "\\%X ", static_cast<unsigned char>(c));
    out += buffer;
  }
}

// "expression(...)" ran script in old Internet Explorer and "-moz-binding" in old Firefox. The
// kept bytes hold no ";", brace, parenthesis, quote, "/", "\\" or ":", so a value can neither
// end the declaration nor open a function, string, comment or escape.
void FilterCssValue(std::string_view text, std::string& out) {
  std::string lower = base::ToLower(text);
  bool safe = lower.find("expression") == std::string::npos &&
              lower.find("binding") == std::string::npos;
  for (char c : text) {
    bool plain = base::IsAlpha(c) || base::IsDigit(c) || static_cast<unsigned char>(c) >= 0x80 ||
                 std::string_view(" \t#%+,-.!_").find(c) != std::string_view::npos;
    if (!plain) safe = false;
  }
  if (safe) {
    out += text;
  } else {
    out += kUnsafeMarker;
  }
}

// A list of allowed schemes, not of refused ones: forms that a browser cleans up first
// (" javascript:", "java\tscript:") are refused as unknown schemes. A scheme is the text before
// the first ":" (RFC 3986, 3.1 Scheme).
bool IsSafeUrl(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  // A ":" after the first "/", "?" or "#" is no scheme separator: the URL is relative (RFC
  // 3986, 4.2 Relative Reference).
  if (url.find_first_of("/?#") < colon) return true;
  std::string_view scheme = url.substr(0, colon);
  return base::EqualsIgnoreCase(scheme, "http") || base::EqualsIgnoreCase(scheme, "https") ||
         base::EqualsIgnoreCase(scheme, "mailto");
}

// Existing escapes are kept, so that normalizing an encoded URL does not encode it twice (RFC
// 3986, 2.4 When to Encode or Decode).
void NormalizeUrl(std::string_view text, std::string& out) {
  // Kept bytes are copied as one run up to the next byte that is escaped.
  std::size_t kept = 0;
  std::size_t i = 0;
  while (true) {
    i += RunOf(kUrlKept, text.substr(i));
    if (i == text.size()) break;
    bool escape_kept = text[i] == '%' && i + 2 < text.size() && base::IsHexDigit(text[i + 1]) &&
                       base::IsHexDigit(text[i + 2]);
    if (!escape_kept) {
      out.append(text.data() + kept, i - kept);
      AppendPercent(out, static_cast<unsigned char>(text[i]));
      kept = i + 1;
    }
    ++i;
  }
  out.append(text.data() + kept, text.size() - kept);
}

void EscapeUrlQuery(std::string_view text, std::string& out) {
  for (char c : text) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      AppendPercent(out, static_cast<unsigned char>(c));
    }
  }
}

void FilterSrcset(std::string_view text, std::string& out) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view candidate = base::Trim(text.substr(start, comma - start));
    if (start > 0) out += ", ";
    FilterSrcsetCandidate(candidate, out);
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

void FilterAttrName(std::string_view text, std::string& out) {
  bool plain = !text.empty();
  for (char c : text) {
    if (!base::IsAlpha(c) && !base::IsDigit(c) && c != '_' && c != '-') plain = false;
  }
  if (plain && AttrTypeOf(text) == AttrType::kNone) {
    out += text;
  } else {
    out += kUnsafeMarker;
  }
}

void ApplyEscapers(std::span<const Escaper> escapers, const Value& value, std::string& out) {
  if (escapers.empty()) return;
  if (value.kind() == Value::Kind::kString) {
    EscapeText(escapers, value.AsString(), out);
    return;
  }
  if (escapers[0] == Escaper::kHtml && value.kind() == Value::Kind::kSafeHtml) {
    out += value.AsString();
    return;
  }
  std::size_t start = out.size();
  if (escapers[0] == Escaper::kJsValue) {
    AppendJsValue(value, out);
  } else {
    ApplyOne(escapers[0], ToText(value), out);
  }
  if (escapers.size() > 1) EscapeWritten(escapers, start, out);
}

void EscapeText(std::span<const Escaper> escapers, std::string_view text, std::string& out) {
  if (escapers.empty()) return;
  std::size_t start = out.size();
  ApplyOne(escapers[0], text, out);
  if (escapers.size() > 1) EscapeWritten(escapers, start, out);
}

}  // namespace pergola::tmpl::internal
