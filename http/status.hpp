#pragma once

#include <string_view>

namespace pergola::http {

// The reason phrase of a status code as the IANA HTTP status code registry names it
// (200 "OK", 404 "Not Found", 431 "Request Header Fields Too Large"); "" for a code the registry
// does not name. Thread-safe.
std::string_view ReasonPhrase(int status);

}  // namespace pergola::http
