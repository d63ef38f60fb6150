#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace pergola::http {

class ResponseWriter;
struct Request;

// Answers `request` with the whole of `content`, a representation named `name` (a file path;
// only its extension is used) last modified at `modified` (seconds since the epoch; 0 when
// unknown). The content is queued by reference to `content`, never copied. In order:
//  - "Last-Modified" with `modified`, left out when it is 0 (the epoch);
//  - preconditions (EvaluatePreconditions): 304 without "Content-Type", "Content-Length" and
//    "Content-Encoding", or 412;
//  - "Content-Type", unless already set: by the extension of `name` (TypeByExtension), else
//    sniffed from the content;
//  - "Range" (honoured under "If-Range"): one range gives 206 with "Content-Range", several a
//    "multipart/byteranges" body; a malformed or unsatisfiable set gives 416 with
//    "Content-Range: bytes */<size>" and a short plain-text body;
//  - "Accept-Ranges: bytes", and 200 with everything otherwise.
// "Content-Length" states the length of the body the answer carries (also for HEAD, which gets
// the same header and no body), except when the caller set "Content-Encoding": the writer then
// frames the body itself. Not thread-safe for one writer; `content` may be shared by any number
// of answers at once.
void ServeContent(const Request& request, ResponseWriter& writer, std::string_view name,
                  std::time_t modified, std::shared_ptr<const std::string> content);

// The server's plain-text answer for an error: `status` with "Content-Type"
// "text/plain; charset=utf-8", "X-Content-Type-Options: nosniff", and the body `text` and a line
// end (the "Content-Length" and "Content-Encoding" of content that was to be sent are dropped).
void WritePlainError(ResponseWriter& writer, int status, std::string_view text);

}  // namespace pergola::http
