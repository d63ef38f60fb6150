#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

// Probes for the load and fault tests: what the kernel shows of the running server (open
// descriptors, resident memory, its descriptor limit, its end of a loopback connection) and a
// client socket with the options Connection does not offer.
namespace pergola::e2e {

// The number of open descriptors of process `pid`, or nullopt when /proc cannot be read.
inline std::optional<std::size_t> OpenFdCount(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return std::nullopt;
  std::size_t count = 0;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    ++count;
  }
  return count;
}

// A "Name:  value kB" line of /proc/<pid>/status, or nullopt when there is none.
inline std::optional<long> StatusKiB(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return std::stol(line.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

// The soft "Max open files" limit of process `pid`; nullopt when unreadable, -1 when unlimited.
inline std::optional<long> OpenFileSoftLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  constexpr std::string_view kName = "Max open files";
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with(kName)) continue;
    std::string soft;
    std::istringstream(line.substr(kName.size())) >> soft;
    return soft == "unlimited" ? -1 : std::stol(soft);
  }
  return std::nullopt;
}

// Raises this process's soft descriptor limit to its hard limit for its lifetime, so that the
// test and the server it starts (which inherits the limit) can hold many sockets; restores the
// old limit when it goes.
class RaisedFileLimit {
 public:
  RaisedFileLimit() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit raised = old_;
    raised.rlim_cur = raised.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) raised = old_;
    soft_ = raised.rlim_cur;
  }
  ~RaisedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  RaisedFileLimit(const RaisedFileLimit&) = delete;
  RaisedFileLimit& operator=(const RaisedFileLimit&) = delete;

  rlim_t soft() const { return soft_; }

 private:
  rlimit old_{};
  rlim_t soft_ = 0;
};

// Polls `done` every 10 ms until it holds or `limit` has passed; true when it held.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The size of the whole answer with a "Content-Length" at the front of `bytes`; 0 while it is
// incomplete.
inline std::size_t AnswerLength(std::string_view bytes) {
  std::size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return 0;
  constexpr std::string_view kLength = "\r\nContent-Length: ";
  std::size_t field = bytes.substr(0, head_end).find(kLength);
  if (field == std::string_view::npos) return 0;
  std::size_t total =
      head_end + 4 + std::strtoul(bytes.data() + field + kLength.size(), nullptr, 10);
  return bytes.size() >= total ? total : 0;
}

// True when `answer` is exactly one greeting of GET /hello.
inline bool IsGreeting(std::string_view answer) {
  return answer.starts_with("HTTP/1.1 200 OK\r\n") && answer.ends_with("\r\n\r\nhi there") &&
         AnswerLength(answer) == answer.size();
}

// The server's end of a loopback IPv4 connection, as a line of /proc/net/tcp shows it.
struct ServerEnd {
  static constexpr int kEstablished = 1;  // include/net/tcp_states.h
  static constexpr int kTimeWait = 6;
  int state = 0;
  unsigned long unread = 0;  // bytes received that the server has not read yet
  unsigned long unsent = 0;  // bytes the server wrote that the client has not acknowledged
};

// The end of the connection from 127.0.0.1:`client_port` to the server at 127.0.0.1:`port`;
// nullopt when the kernel holds none (a reset, or not yet connected). An old connection of the
// same ports waiting out TIME_WAIT is not it.
inline std::optional<ServerEnd> FindServerEnd(unsigned short port, unsigned short client_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    unsigned local_address, local_port, remote_address, remote_port;
    ServerEnd end;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %8lX:%8lX", &local_address,
                    &local_port, &remote_address, &remote_port, &end.state, &end.unsent,
                    &end.unread) != 7) {
      continue;
    }
    if (local_port == port && remote_port == client_port && end.state != ServerEnd::kTimeWait) {
      return end;
    }
  }
  return std::nullopt;
}

// A client socket to 127.0.0.1 with its own options: a small receive buffer set before the
// connection (so that the server's answer backs up in the server), a reset instead of an
// orderly close, and its local port for FindServerEnd.
class RawClient {
 public:
  explicit RawClient(unsigned short port, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(port) {
    if (fd_ < 0) return;
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Appends to `into` what arrives within `limit`, at most `most` bytes: the count, 0 when
  // nothing came in time, nullopt at end of stream or on an error.
  std::optional<std::size_t> Receive(std::string& into, std::size_t most,
                                     std::chrono::milliseconds limit) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return 0;
    // Straight into `into`, whose capacity a caller that clears it keeps: under a sanitizer an
    // allocation per read is slow enough to fall behind a fast server.
    std::size_t before = into.size();
    into.resize(before + most);
    ssize_t got = ::recv(fd_, into.data() + before, most, 0);
    into.resize(before + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got <= 0) return std::nullopt;
    return static_cast<std::size_t>(got);
  }

  // Appends to `into` until it holds a whole answer with a "Content-Length"; false when the
  // stream ends or `limit` passes first.
  bool ReceiveAnswer(std::string& into, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (AnswerLength(into) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!Receive(into, 16 * 1024, std::chrono::milliseconds(100))) return false;
    }
    return true;
  }

  // Reads and drops bytes until end of stream; false when it does not come within `limit`.
  bool DrainUntilClosed(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string sink;
    while (std::chrono::steady_clock::now() < deadline) {
      sink.clear();
      if (!Receive(sink, 256 * 1024, std::chrono::milliseconds(100))) return true;
    }
    return false;
  }

  // The server's end of this connection.
  std::optional<ServerEnd> ServerSide() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return std::nullopt;
    }
    return FindServerEnd(port_, ntohs(address.sin_port));
  }

  // Waits until the server has read every byte sent so far.
  bool WaitUntilServerRead(std::chrono::milliseconds limit) const {
    return WaitUntil(
        [&] {
          std::optional<ServerEnd> end = ServerSide();
          return end && end->unread == 0;
        },
        limit);
  }

  // Closes with a zero linger time: the kernel drops what is unsent and sends a reset.
  void Reset() {
    linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
  }

  void Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
  unsigned short port_;
};

}  // namespace pergola::e2e
