#include "web/road/failure.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "http/request.hpp"
#include "http/url.hpp"
#include "logs/logger.hpp"
#include "web/config/settings.hpp"
#include "web/request/context.hpp"
#include "web/road/dev_error_page.hpp"
#include "web/road/error_pages.hpp"
#include "web/road/serve_error_page.hpp"
#include "web/road/stack_trace.hpp"

namespace pergola::web {
namespace {

// The failure's text and the stack of the place it was raised. A failure that carries no stack
// gets the stack of the recovery, which still shows the road's frames; it is captured only when
// it is logged, as resolving frames is costly.
struct FailureReport {
  std::string text;
  std::string stack;
  bool has_stack = false;
};

FailureReport Describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const base::Failure& raised) {
    return {raised.what(), raised.stack(), true};
  } catch (const std::exception& foreign) {
    return {foreign.what(), {}, false};
  } catch (...) {
    return {"unknown exception", {}, false};
  }
}

bool IsStop(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const StopRun&) {
    return true;
  } catch (...) {
    return false;
  }
}

void LogCritical(logs::Logger& logger, const Context& context, const FailureReport& report) {
  logger.Log(logs::Level::kCritical, "the request url is ",
             http::EscapeControlBytes(context.request().path));
  logger.Log(logs::Level::kCritical, "Handler crashed with error", report.text);
  std::string_view stack = report.stack;
  while (!stack.empty()) {
    std::string_view frame = stack.substr(0, stack.find('\n'));
    stack.remove_prefix(std::min(stack.size(), frame.size() + 1));
    std::size_t colon = frame.rfind(':');
    if (colon == std::string_view::npos) continue;
    std::optional<std::int64_t> line = base::ParseInt64(frame.substr(colon + 1));
    logger.Log(logs::Level::kCritical, "%s:%d", frame.substr(0, colon), line.value_or(0));
  }
}

void Answer(Context& context, const Settings& settings, const FailureReport& report) {
  int status = context.output().pending_status() != 0 ? context.output().pending_status() : 500;
  context.response().GiveStatus(status);
  if (!settings.IsDev() || !settings.enable_errors_render) return;
  const http::Request& request = context.request();
  context.WriteText(DevErrorPageHtml({.app_name = settings.app_name,
                                      .failure_text = report.text,
                                      .method = request.method,
                                      .target = request.target,
                                      .client_address = context.ClientAddress(),
                                      .stack = report.stack}));
}

}  // namespace

void RaiseRequestFailure(std::string text) {
  // Skip this function's own frame: the stack starts where the failure was raised.
  throw base::Failure(std::move(text), StackText(CaptureStack(1)));
}

void RecoverFailure(std::exception_ptr failure, Context& context, const Settings& settings,
                    logs::Logger& logger, RequestLog* log) {
  if (IsStop(failure)) return;
  if (!settings.recover_panic) std::rethrow_exception(failure);
  FailureReport report = Describe(failure);
  if (settings.enable_errors_show && IsInstalledErrorCode(report.text)) {
    ServeErrorPage(context, report.text, log);
    return;
  }
  if (!report.has_stack) report.stack = StackText(CaptureStack(1));
  LogCritical(logger, context, report);
  try {
    Answer(context, settings, report);
  } catch (...) {
    // The status stands; a page that cannot be built or written is given up.
  }
}

}  // namespace pergola::web
