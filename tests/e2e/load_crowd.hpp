#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_descriptor.hpp"
#include "tests/e2e/load_support.hpp"

// Thousands of client connections at once, driven by one epoll set instead of a thread each.
namespace pergola::e2e {

// Client connections to 127.0.0.1 that each go through exchanges of one request and one whole
// greeting. At most kWindow exchanges are in progress at a time, so that new connections never
// overflow the listener's backlog (a dropped handshake would wait a second to be tried again).
// Every open connection is closed when the crowd goes.
class Crowd {
 public:
  static constexpr std::size_t kWindow = 256;

  explicit Crowd(unsigned short port) : port_(port), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~Crowd() { CloseAll(); }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  std::size_t size() const { return members_.size(); }

  // Opens `count` more connections and has each greeted once with `request`. Returns what went
  // wrong first, empty when every one was greeted within `limit`.
  std::string Open(std::size_t count, std::string_view request, std::chrono::seconds limit) {
    std::size_t first = members_.size();
    members_.resize(first + count);
    return Run(first, request, true, limit);
  }

  // Has every open connection greeted once more, all at once.
  std::string GreetEach(std::string_view request, std::chrono::seconds limit) {
    return Run(0, request, false, limit);
  }

  void CloseAll() {
    for (Member& member : members_) {
      if (member.fd >= 0) ::close(member.fd);
    }
    members_.clear();
  }

 private:
  struct Member {
    int fd = -1;
    std::size_t sent = 0;
    std::string received;
  };

  // One exchange on each member from `first` on, at most kWindow at once.
  std::string Run(std::size_t first, std::string_view request, bool connect,
                  std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t next = first, active = 0, done = 0, total = members_.size() - first;
    std::array<epoll_event, 512> ready;
    while (done < total) {
      for (; active < kWindow && next < members_.size(); ++next, ++active) {
        if (std::string fault = Start(next, connect); !fault.empty()) return Where(next, fault);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return "time ran out with " + std::to_string(done) + " of " + std::to_string(total) +
               " answered";
      }
      int count = ::epoll_wait(epoll_.get(), ready.data(), static_cast<int>(ready.size()),
                               static_cast<int>(left.count()));
      if (count < 0 && errno != EINTR) return std::string("epoll_wait: ") + std::strerror(errno);
      for (int i = 0; i < count; ++i) {
        std::size_t index = ready[i].data.u64;
        std::string fault;
        bool finished = Step(members_[index], ready[i].events, request, fault);
        if (!fault.empty()) return Where(index, fault);
        if (!finished) continue;
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, members_[index].fd, nullptr);
        --active;
        ++done;
      }
    }
    return {};
  }

  static std::string Where(std::size_t index, std::string_view fault) {
    return "connection " + std::to_string(index) + ": " + std::string(fault);
  }

  // Begins the exchange of member `index`, with a non-blocking connection first when `connect`.
  std::string Start(std::size_t index, bool connect) {
    Member& member = members_[index];
    if (connect) {
      member.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (member.fd < 0) return std::string("socket: ") + std::strerror(errno);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(member.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
          errno != EINPROGRESS) {
        return std::string("connect: ") + std::strerror(errno);
      }
    }
    member.sent = 0;
    member.received.clear();
    epoll_event interest{};
    interest.events = EPOLLIN | EPOLLOUT;
    interest.data.u64 = index;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, member.fd, &interest) != 0) {
      return std::string("epoll_ctl: ") + std::strerror(errno);
    }
    return {};
  }

  // Sends the rest of the request or reads what arrived; true once the whole greeting is in.
  bool Step(Member& member, std::uint32_t events, std::string_view request, std::string& fault) {
    if (member.sent < request.size()) {
      if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return false;
      ssize_t sent = ::send(member.fd, request.data() + member.sent, request.size() - member.sent,
                            MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
          fault = std::string("send: ") + std::strerror(errno);
        return false;
      }
      member.sent += static_cast<std::size_t>(sent);
      if (member.sent == request.size()) {
        epoll_event interest{};
        interest.events = EPOLLIN;
        interest.data.u64 = static_cast<std::uint64_t>(&member - members_.data());
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, member.fd, &interest);
      }
      return false;
    }
    if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP)) == 0) return false;
    char buffer[4096];
    ssize_t got = ::recv(member.fd, buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        fault = std::string("recv: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) {
      fault = "closed before a whole answer; received: " + member.received;
      return false;
    }
    member.received.append(buffer, static_cast<std::size_t>(got));
    std::size_t length = AnswerLength(member.received);
    if (length == 0) return false;
    if (!IsGreeting(member.received)) fault = "not one greeting: " + member.received;
    return true;
  }

  unsigned short port_;
  base::FileDescriptor epoll_;
  std::vector<Member> members_;
};

}  // namespace pergola::e2e
