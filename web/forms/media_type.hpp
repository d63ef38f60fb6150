#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.hpp"

namespace pergola::web {

// A parsed "Content-Type" or "Content-Disposition" value: a type and its parameters.
struct MediaType {
  // Lower-cased: "multipart/form-data", "form-data".
  std::string type;
  // Names lower-cased, values unquoted and decoded (RFC 2231 continuations joined, charsets
  // applied), in the order in which each name first appears.
  std::vector<std::pair<std::string, std::string>> params;

  // The value of the parameter `name` (lower case), or nullptr when it is absent.
  const std::string* Param(std::string_view name) const;
};

// Parses `type[/subtype] *(";" attribute "=" value)` (RFC 2045 5.1: values are tokens or
// quoted strings), with blanks allowed around ";" and "=", and a trailing ";" tolerated.
// RFC 2231: "name*=charset'language'%xx..." values are percent-decoded, "name*0", "name*1*", ...
// are joined in index order (up to the first missing index), and an extended value replaces a
// plain one of the same name. The charsets "utf-8", "us-ascii" and an empty one keep the bytes,
// "iso-8859-1" is converted to UTF-8, and a parameter in any other charset is left out.
// Fails on any malformed piece and on a parameter named twice (letter case ignored).
// Thread-safe.
base::Result<MediaType> ParseMediaType(std::string_view text);

// The media type that decides whether a body is url-encoded: the text before the first ";",
// trimmed and lower-cased; "application/octet-stream" for an empty field; empty (no media type)
// when the parameters name one parameter twice, letter case ignored. Parameters are otherwise
// not looked at, so a malformed one changes nothing. Thread-safe.
std::string FormMediaType(std::string_view content_type);

}  // namespace pergola::web
