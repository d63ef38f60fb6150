#pragma once

#include <string_view>

namespace pergola::web {

class Context;
class RequestLog;

// The error-page operation for `code` ("404", "405", "403"): the installed handler for the code,
// else for "503", else for "500", gives the status; the access-log record goes to `log` (may be
// null); the status is given unless one already was; then the page is written as the body. With
// no handler installed at all: the status is the code (503 for a text that is no number) and the
// body is the code's text.
void ServeErrorPage(Context& context, std::string_view code, RequestLog* log);

}  // namespace pergola::web
