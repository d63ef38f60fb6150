#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace pergola::base {

// An exception that carries the call stack of the place where it was raised, already rendered
// as text (one frame per line). Raised by the framework for request failures and start-up
// failures, so that whoever catches it, after the stack has unwound, can still say where it
// happened. Capturing the stack is the raiser's business; this type only carries it.
class Failure : public std::runtime_error {
 public:
  Failure(std::string text, std::string stack)
      : std::runtime_error(std::move(text)), stack_(std::move(stack)) {}
  const std::string& stack() const { return stack_; }

 private:
  std::string stack_;
};

}  // namespace pergola::base
