#include "web/app/startup_failure.hpp"

#include "web/road/stack_trace.hpp"

namespace pergola::web {

void RaiseStartupFailure(std::string text) {
  // Skip this function's own frame: the stack starts where the failure was raised.
  throw StartupFailure(std::move(text), StackText(CaptureStack(1)));
}

}  // namespace pergola::web
