#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace pergola::http {
class ResponseWriter;
struct Request;
}  // namespace pergola::http

// The server's answers for a static folder when folder listings are on ("DirectoryIndex").
namespace pergola::web {

// Answers a GET or HEAD `request` whose path names the folder `folder` (a file path), last
// modified at `modified`:
//  - a request path without a trailing "/": 302 to the cleaned path with "/" appended, then "?"
//    and the raw query when there is one (a GET also gets a short HTML body linking there);
//  - a request path holding a ".." element: 400 "invalid URL path";
//  - otherwise the listing, a link to each entry sorted by name (folders with a trailing "/"),
//    as "text/html; charset=utf-8" with "Last-Modified", or 304 / 412 under the request's
//    preconditions. A folder that cannot be opened gets 403 "403 Forbidden" (no permission),
//    404 "404 page not found" (gone) or 500 "500 Internal Server Error"; one whose entries
//    cannot be read gets 500 "Error reading directory" and a line on the HTTP server's error
//    log.
// Thread-safe; touches only the file system and `writer`.
void ServeDirectory(const http::Request& request, http::ResponseWriter& writer,
                    const std::string& folder, std::time_t modified);

// Percent-encodes the bytes of `path` that may not stand in a URL path as they are (RFC 3986
// 3.3: anything but unreserved, sub-delims, ":", "@" and "/"). With `relative`, ":" is encoded
// too, so that a name like "a:b" cannot read as a scheme. Thread-safe.
std::string EscapeUrlPath(std::string_view path, bool relative);

}  // namespace pergola::web
