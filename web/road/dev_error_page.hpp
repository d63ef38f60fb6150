#pragma once

#include <string>
#include <string_view>

namespace pergola::web {

// What the development error page shows about one failed request.
struct DevErrorPageValues {
  std::string_view app_name;  // "AppName"
  std::string_view failure_text;
  std::string_view method;  // as received
  std::string_view target;  // the request target exactly as received
  std::string_view client_address;
  std::string_view stack;  // "file:line" lines
};

// The development error page (run mode "dev"): a heading "<AppName>:<failure text>", a table
// of the request method, URL and remote address, the stack as preformatted text, and a footer
// naming the framework and the platform. Every value is escaped as HTML text. Thread-safe.
std::string DevErrorPageHtml(const DevErrorPageValues& values);

}  // namespace pergola::web
