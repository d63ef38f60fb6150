#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <string_view>

#include "tests/support/stream_end.hpp"

namespace pergola::server::testing {

using pergola::test_support::StreamEnd;

// A raw TCP client on a loopback address (127.0.0.1 unless told) for byte-exact tests. Every
// read gives up after a few seconds, so a server that hangs fails the test instead of stalling
// it; end() tells that apart from a close or a reset.
class TestClient {
 public:
  // `receive_buffer`: the socket's receive buffer size when not 0, so that a client that does not
  // read fills up after little.
  explicit TestClient(unsigned short port, const char* host = "127.0.0.1", int receive_buffer = 0)
      : TestClient(host, receive_buffer) {
    Connect(port);
  }

  // A socket made now and connected later by Connect(), for a test in which no descriptor is
  // free at the moment it connects.
  struct Unconnected {};
  explicit TestClient(Unconnected, const char* host = "127.0.0.1") : TestClient(host, 0) {}

  bool Connect(unsigned short port) {
    sockaddr_storage address{};
    socklen_t size;
    if (v6_) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(port);
      ::inet_pton(AF_INET6, host_.c_str(), &in6->sin6_addr);
      size = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
      in4->sin_family = AF_INET;
      in4->sin_port = htons(port);
      ::inet_pton(AF_INET, host_.c_str(), &in4->sin_addr);
      size = sizeof *in4;
    }
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0;
    return connected_;
  }
  ~TestClient() { Close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() const { return connected_; }

  // The client's own port; 0 before it is connected.
  unsigned short local_port() const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }

  // False when the server has stopped taking bytes (reset or closed).
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Everything until the stream ends: the server closes or resets, or the read limit passes;
  // end() says which.
  std::string ReadAll() {
    while (Fill()) {
    }
    return Take(buffer_.size());
  }

  // One answer: the head, then a body framed by Content-Length or chunked coding; a head only
  // when `no_body` (HEAD, 1xx, 204, 304) or when the answer has no framing (read to close).
  std::string ReadAnswer(bool no_body = false) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return Take(buffer_.size());
    }
    std::size_t head = end + 4;
    std::string head_text = buffer_.substr(0, head);
    if (no_body) return Take(head);
    std::smatch length;
    static const std::regex kLength("\r\nContent-Length: (\\d+)\r\n");
    if (std::regex_search(head_text, length, kLength)) {
      std::size_t total = head + std::stoul(length[1]);
      while (buffer_.size() < total && Fill()) {
      }
      return Take(total);
    }
    if (head_text.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos) {
      while ((end = buffer_.find("\r\n0\r\n\r\n", head - 2)) == std::string::npos) {
        if (!Fill()) return Take(buffer_.size());
      }
      return Take(end + 7);
    }
    return ReadAll();
  }

  // How the last read that came to the end of the stream ended; kOpen before one did.
  StreamEnd end() const { return end_; }

  // Shuts the sending side only: the server reads end of stream, and its answer, if any, can
  // still be read.
  void FinishSending() { ::shutdown(fd_, SHUT_WR); }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool Fill() {
    char chunk[16384];
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      end_ = pergola::test_support::EndOfRead(got, errno);
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  std::string Take(std::size_t size) {
    std::string taken = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return taken;
  }

  TestClient(const char* host, int receive_buffer)
      : host_(host), v6_(host_.find(':') != std::string::npos) {
    fd_ = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (receive_buffer != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
  }

  std::string host_;
  bool v6_;
  int fd_ = -1;
  bool connected_ = false;
  StreamEnd end_ = StreamEnd::kOpen;
  std::string buffer_;
};

// The wire bytes with each Date value replaced by "D" after checking its IMF-fixdate form.
inline std::string WithoutDate(const std::string& wire) {
  static const std::regex kDate(
      "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|"
      "Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");
  return std::regex_replace(wire, kDate, "\r\nDate: D\r\n");
}

}  // namespace pergola::server::testing
