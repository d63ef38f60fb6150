#pragma once

#include <cstddef>
#include <string_view>

namespace pergola::http {

// How many leading bytes of a body content sniffing looks at.
inline constexpr std::size_t kSniffBytes = 512;

// Chooses a content type for a body that was given none, from its first kSniffBytes bytes (all
// of it when shorter): HTML and XML markers after leading white space, the signatures of common
// document, image, audio, video, font and archive formats, then plain text when no binary control
// byte occurs, else "application/octet-stream". The result is a static text
// ("text/html; charset=utf-8", "image/png", ...). Thread-safe.
std::string_view SniffContentType(std::string_view body);

}  // namespace pergola::http
