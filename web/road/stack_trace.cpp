/*
 * Captures the current call stack as source file and line pairs through Boost.Stacktrace and
 * formats them as line-per-frame text.
 */
#include "web/road/stack_trace.hpp"

#include <boost/stacktrace.hpp>

namespace pergola::web {

std::vector<StackFrame> CaptureStack(std::size_t skip) {
  // One more frame to skip: this function's own.
  boost::stacktrace::stacktrace trace(skip + 1, static_cast<std::size_t>(-1));
  std::vector<StackFrame> frames;
  frames.reserve(trace.size());
  for (const boost::stacktrace::frame& frame : trace) {
    std::string file = frame.source_file();
    // Frames with no known source file are dropped, so the result can have fewer entries than the
    // trace.
    if (file.empty()) continue;
    frames.push_back({std::move(file), static_cast<unsigned>(frame.source_line())});
  }
  return frames;
}

std::string StackText(const std::vector<StackFrame>& frames) {
  std::string text;
  for (const StackFrame& frame : frames) {
    text += frame.file;
    text += ':';
    text += std::to_string(frame.line);
    text += '\n';
  }
  return text;
}

}  // namespace pergola::web
