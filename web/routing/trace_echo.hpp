#pragma once

#include <string>

namespace pergola::http {
struct Request;
}  // namespace pergola::http

namespace pergola::web {

class Context;

// The body of the TRACE echo of `request`: CR LF, "TRACE <target> <protocol>", then per header
// field CR LF "<Name>: [<values joined by blanks>]", then CR LF. "Authorization",
// "Proxy-Authorization" and "Cookie" are left out ("Host" is never among the fields); a
// "Pragma: no-cache" without "Cache-Control" shows "Cache-Control: [no-cache]" as well.
std::string TraceEchoBody(const http::Request& request);

// Answers the request with its echo: "Content-Type: message/http", its "Content-Length",
// "Cache-Control: no-cache, no-store, must-revalidate", and the body, with no status given (so
// the server sends 200).
void WriteTraceEcho(Context& context);

}  // namespace pergola::web
