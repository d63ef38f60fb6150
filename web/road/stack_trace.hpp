#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pergola::web {

// One frame of a call stack: its source file path and line.
struct StackFrame {
  std::string file;
  unsigned line = 0;
};

// The call stack of the caller, innermost frame first, without the `skip` innermost frames of
// the capture itself. Only frames whose source location is known are kept (the program is built
// with debug information, so the framework's and the application's frames are).
std::vector<StackFrame> CaptureStack(std::size_t skip = 0);

// The frames as "file:line" lines, each followed by a line feed.
std::string StackText(const std::vector<StackFrame>& frames);

}  // namespace pergola::web
