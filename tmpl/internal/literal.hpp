#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tmpl/value.hpp"

namespace pergola::tmpl::internal {

// The text of a quoted string token ("a\tb", with its quotes) with its escapes decoded (\n \t
// \\ \" \xHH \uHHHH \UHHHHHHHH, octal \NNN, ...); std::nullopt for an invalid escape. A raw
// string (`...`) is taken as written.
std::optional<std::string> DecodeString(std::string_view token);

// A number token as an int (decimal or 0x hexadecimal, within int64) or a double (with a "." or
// an exponent); std::nullopt when it is neither.
std::optional<Value> ParseNumber(std::string_view token);

// Appends the UTF-8 form of a code point (invalid ones as U+FFFD).
void AppendUtf8(std::string& out, char32_t code);

}  // namespace pergola::tmpl::internal
