#pragma once

#include <string_view>

namespace pergola::logs::internal {

// Writes `bytes` to `fd`: one write(2) in the normal case; further calls only finish a write that
// a signal or a full pipe cut short. Failures are ignored (a log line that cannot be written is
// lost, and there is nowhere left to report it).
void WriteAll(int fd, std::string_view bytes);

}  // namespace pergola::logs::internal
