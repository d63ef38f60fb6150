/*
 * Serves an error page: it picks the installed handler's status, records the access-log entry,
 * gives the status and writes the HTML page. With no handler installed at all, it falls back to a
 * bare status and the code as text.
 */
#include "web/road/serve_error_page.hpp"

#include <cstdint>
#include <optional>

#include "base/ascii.hpp"
#include "web/request/context.hpp"
#include "web/road/error_pages.hpp"
#include "web/road/request_log.hpp"

namespace pergola::web {

void ServeErrorPage(Context& context, std::string_view code, RequestLog* log) {
  std::optional<int> status = PickErrorHandler(code);
  if (!status.has_value()) {
    std::optional<std::int64_t> number = base::ParseInt64(code);
    int pending = context.output().pending_status();
    // For example, "404" gives status 404 with body "404", and a code that is no number gives the
    // pending status, or 503 when none is pending.
    context.response().GiveStatus(number ? int(*number) : (pending != 0 ? pending : 503));
    context.WriteText(code);
    return;
  }
  // The access-log record is written before the status and body, and only when a handler was
  // found.
  if (log != nullptr) log->ErrorPageRecord(context, *status);
  context.response().GiveStatus(*status);
  context.WriteText(ErrorPageHtml(*status));
}

}  // namespace pergola::web
