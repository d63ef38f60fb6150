#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tmpl/internal/node.hpp"
#include "tmpl/value.hpp"

// The escaping functions that contextual escaping binds to actions, one per context. Each
// appends to `out`.
namespace pergola::tmpl::internal {

// Written in place of a value that would be unsafe where it lands (a javascript: URL, a CSS
// expression, an attribute name such as onclick). Harmless in every context.
inline constexpr std::string_view kUnsafeMarker = "ZunsafeZ";

// & < > " ' as character references, NUL as U+FFFD.
void EscapeHtml(std::string_view text, std::string& out);
// EscapeHtml plus the bytes that end an unquoted attribute value (blanks, =, `).
void EscapeAttrUnquoted(std::string_view text, std::string& out);
// Content of a JavaScript string or (with `regexp`) regular expression: quotes, backslashes,
// line ends, < > & and the like as \uXXXX or backslash escapes, so that the text can end
// neither the literal nor the script around it.
void EscapeJsString(std::string_view text, std::string& out, bool regexp);
// A JavaScript literal for the value: a quoted string, a number, true/false/null, or an array /
// object for lists and maps.
void AppendJsValue(const Value& value, std::string& out);
// Content of a CSS string: every byte that is not a letter, digit or plain punctuation as \HEX.
void EscapeCssString(std::string_view text, std::string& out);
// A CSS value outside strings: kept only when it is made of letters, digits, blanks and
// "#%+,-.!_", and holds no "expression" nor binding; otherwise the marker.
void FilterCssValue(std::string_view text, std::string& out);
// Whether a URL may start a URL attribute: relative, or with the scheme http, https or mailto.
bool IsSafeUrl(std::string_view url);
// Percent-encodes what may not stand in a URL (blanks, quotes, parentheses, non-ASCII, ...);
// keeps reserved characters and existing %XX escapes.
void NormalizeUrl(std::string_view text, std::string& out);
// Percent-encodes every byte but letters, digits and "-._~" (query parameters, `urlquery`).
void EscapeUrlQuery(std::string_view text, std::string& out);
// A srcset value: each "url [descriptor]" candidate's URL is filtered and normalized; a
// candidate with an unsafe URL or an odd descriptor becomes the marker.
void FilterSrcset(std::string_view text, std::string& out);
// A whole attribute name: kept when it is a plain name ([A-Za-z0-9_-]) whose attribute holds
// no script, style or URL; otherwise the marker.
void FilterAttrName(std::string_view text, std::string& out);

// Escapes `value` through the chain (first to last) and appends the result.
void ApplyEscapers(std::span<const Escaper> escapers, const Value& value, std::string& out);
// The same for a string value of that text.
void EscapeText(std::span<const Escaper> escapers, std::string_view text, std::string& out);

}  // namespace pergola::tmpl::internal
