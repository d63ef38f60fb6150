/*
 * Builds a plain-text echo of a TRACE request's start line and header fields, leaving out
 * credential fields. It then sends the echo with headers that forbid caching.
 */
#include "web/routing/trace_echo.hpp"

#include "base/ascii.hpp"
#include "http/request.hpp"
#include "web/request/context.hpp"

namespace pergola::web {
namespace {

// Fields likely to carry credentials or cookies are never reflected back to the client.
bool IsHidden(std::string_view name) {
  return base::EqualsIgnoreCase(name, "Authorization") ||
         base::EqualsIgnoreCase(name, "Proxy-Authorization") ||
         base::EqualsIgnoreCase(name, "Cookie");
}

void AppendField(std::string& body, std::string_view name, const std::vector<std::string>& values) {
  body += "\r\n";
  body += name;
  body += ": [";
  // Values of one field are joined by single blanks inside brackets, so values "a" and "b" of
  // field "X" add CR LF "X: [a b]".
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) body += ' ';
    body += values[i];
  }
  body += ']';
}

}  // namespace

std::string TraceEchoBody(const http::Request& request) {
  std::string body = "\r\nTRACE ";
  body += request.target;
  body += ' ';
  body += request.protocol;
  const http::HeaderMap& headers = request.headers;
  for (const http::HeaderMap::Field& field : headers.fields()) {
    if (!IsHidden(field.name)) AppendField(body, field.name, field.values);
  }
  // RFC 9111 5.4: an HTTP/1.0 "Pragma: no-cache" stands for "Cache-Control: no-cache".
  if (headers.Get("Pragma") == "no-cache" && !headers.Has("Cache-Control")) {
    // Appended after all the real fields, so it shows up last.
    AppendField(body, "Cache-Control", {"no-cache"});
  }
  body += "\r\n";
  return body;
}

void WriteTraceEcho(Context& context) {
  std::string body = TraceEchoBody(context.request());
  Output& output = context.output();
  output.SetHeader("Content-Type", "message/http");
  // The length is that of the finished body, which is written unchanged.
  output.SetHeader("Content-Length", std::to_string(body.size()));
  output.SetHeader("Cache-Control", "no-cache, no-store, must-revalidate");
  context.WriteText(body);
}

}  // namespace pergola::web
