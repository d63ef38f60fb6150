#pragma once

#include <string>

#include "base/failure.hpp"

namespace pergola::web {

// The one way a start stops: raised anywhere in the start sequence or a start hook, it reaches
// `main`, which writes "panic: ", the text and the stack to standard error and exits with 2.
class StartupFailure : public base::Failure {
 public:
  using base::Failure::Failure;
};

// Raises a StartupFailure with `text` and the call stack of the caller.
[[noreturn]] void RaiseStartupFailure(std::string text);

}  // namespace pergola::web
