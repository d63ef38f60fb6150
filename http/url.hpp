#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace pergola::http {

// Decodes every "%" followed by two hexadecimal digits into that byte; with `plus_is_space`
// (form values) a "+" becomes a blank, otherwise it stays "+". Returns std::nullopt when a "%"
// is not followed by two hexadecimal digits. Every other byte is copied as it is. Thread-safe.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);
// The same into `out`, whose storage is reused; false (with `out` unspecified) where
// PercentDecode gives std::nullopt.
bool PercentDecodeInto(std::string_view text, bool plus_is_space, std::string& out);

// Cleans a slash-separated path lexically, touching no file system: runs of "/" become one, "."
// elements are dropped, each ".." element is removed together with the element before it (at
// the root it is simply dropped; a relative path keeps the ".." it cannot remove), and the
// result has no trailing "/" unless it is the root "/". An empty result is ".".
// "/a//b/./../c/" -> "/a/c", "/../x" -> "/x", "" -> ".". Thread-safe.
std::string CleanPath(std::string_view path);
// Whether CleanPath(path) is `path` itself: the root, or elements none of which is empty, "."
// or "..", with no "/" at the end ("/a/b", "a"). Thread-safe.
bool IsCleanPath(std::string_view path);

// The decoded path with its control bytes (below 0x20, and 0x7F) percent-encoded again, as it
// may stand in a log line: "%0D%0A" in a request must not start a forged line. Thread-safe.
std::string EscapeControlBytes(std::string_view path);

// The parts of a request target (RFC 9112 3.2), as views into the target.
struct TargetParts {
  TargetForm form = TargetForm::kOrigin;
  std::string_view authority;  // absolute and authority form; empty otherwise
  std::string_view path;       // still percent-encoded; "*" for asterisk form
  std::string_view query;      // after the first "?", without it
};

// Splits a request target into its form and parts. "/..." is origin form for every method;
// "*" is asterisk form; for CONNECT any other target must be "host:port" (authority form);
// otherwise it must be "scheme://authority[/path][?query]" (absolute form). Returns
// std::nullopt for a target that is none of these (empty, a control byte, a malformed
// authority). Thread-safe; the views point into `target`.
std::optional<TargetParts> SplitRequestTarget(std::string_view target, bool is_connect);

// True when `text` is a valid "host[:port]" of a Host field (RFC 9110 7.2, RFC 3986 3.2):
// a reg-name or IPv4 address, or an IPv6 address in brackets, optionally followed by ":" and
// decimal digits. An empty text is valid (RFC 9110 7.2 allows an empty Host). Thread-safe.
bool IsValidHostPort(std::string_view text);

}  // namespace pergola::http
