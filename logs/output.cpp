/*
 * Makes the standard-error sink: each line goes whole to WriteAll on descriptor 2.
 */
#include "logs/output.hpp"

#include <unistd.h>

#include "logs/internal/write_all.hpp"

namespace pergola::logs {

LineSink StandardErrorSink() {
  return [](std::string_view line) { internal::WriteAll(STDERR_FILENO, line); };
}

}  // namespace pergola::logs
