#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/e2e/e2e_support.hpp"

// ctest runs many test processes at once, each starting webapps on ports it picked. A port
// that the kernel hands out for bind(0) comes from the ephemeral range, where the next client
// connection of any test may take it, and another process may be handed the same one before the
// webapp binds it. So ports come from below the ephemeral range, and each is reserved by an
// advisory lock on a file named after it, held until this process ends.
namespace pergola::e2e {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kLowestPort = 10000;

unsigned FirstEphemeralPort() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned first = 0;
  if (range >> first && first > kLowestPort + 1000) return first;
  return 32768;
}

bool NothingBoundTo(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// The lock's descriptor, or -1 when another process holds the port.
int Reserve(const fs::path& folder, unsigned short port) {
  std::string name = (folder / std::to_string(port)).string();
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

unsigned short FreePort() {
  // The reservations of this process; their descriptors stay open until it exits.
  static std::mutex mutex;
  static std::vector<int> held;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  fs::path folder = fs::temp_directory_path() / "webapp-e2e-ports";
  fs::create_directories(folder);
  unsigned span = FirstEphemeralPort() - kLowestPort;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto port = static_cast<unsigned short>(kLowestPort + random() % span);
    int fd = Reserve(folder, port);
    if (fd < 0) continue;
    if (NothingBoundTo(port)) {
      held.push_back(fd);
      return port;
    }
    ::close(fd);
  }
  throw std::runtime_error("no free loopback port below the ephemeral range");
}

}  // namespace pergola::e2e
