/*
 * Loops on write(2), moving past each partial write, retrying after EINTR and stopping silently on
 * any other error.
 */
#include "logs/internal/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace pergola::logs::internal {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace pergola::logs::internal
