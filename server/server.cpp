/*
 * Runs a TCP listener whose accept coroutine lives on a private io_context and hands each accepted
 * descriptor to a pool of event loops in turn. Open resolves the address and binds the listener,
 * trying dual-stack first and falling back to IPv4. Serve starts the loops, spawns AcceptLoop and
 * blocks running the accept context until that loop ends, then stops the loops. Stop may come from
 * another thread: it sets a flag and posts the acceptor close onto the accept context, which ends
 * the pending wait so AcceptLoop exits. Server only forwards to Impl.
 */
#include "server/server.hpp"

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/file_descriptor.hpp"
#include "server/internal/connection.hpp"
#include "server/internal/event_loop.hpp"
#include "server/listen_address.hpp"

namespace pergola::server {
namespace {

using asio::ip::tcp;

// Back-off for temporary accept failures starts at 5 ms, doubles with each failure in a row and is
// capped at 1 s.
constexpr std::chrono::milliseconds kFirstPause{5};
constexpr std::chrono::milliseconds kMaxPause{1000};

// accept(2): failures that say nothing about the listener itself; trying again may succeed.
bool IsTemporary(const std::error_code& ec) {
  switch (ec.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EPROTO:
    case EPERM: case EINTR: case EAGAIN: case ETIMEDOUT: case ENETDOWN: case ENOPROTOOPT:
    case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
      // Only system errors match; the same number in another error category is not taken as an
      // errno.
      return ec.category() == asio::error::get_system_category();
    default:
      return false;
  }
}

// "127.0.0.1:5000" and "[::1]:5000"; an IPv4 client of the dual-stack listener shows as IPv4.
std::string PeerText(const tcp::endpoint& peer) {
  asio::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return text + ":" + std::to_string(peer.port());
}

void WriteToStandardError(std::string_view line) {
  std::string text(line);
  // Error-log messages arrive without a line end, so one is added, and the whole line goes out in
  // a single fwrite.
  if (!text.ends_with('\n')) text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// One loop per core the process may run on: under `taskset` that is the pinned set, not every
// core of the machine.
unsigned UsableCores() {
  cpu_set_t cores;
  // If the affinity query fails or the set is empty, the hardware count is used. That count may
  // itself be 0, and Serve raises it to one loop.
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    int count = CPU_COUNT(&cores);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

}  // namespace

class Server::Impl {
 public:
  // These settings are shared by every connection. Keep-alive follows !ipv4_only, a negative
  // timeout becomes 0 (none), and an empty error_log becomes the standard-error writer.
  Impl(Options options, Handler& handler) : options_(std::move(options)) {
    settings_.handler = &handler;
    settings_.tcp_keep_alive = !options_.ipv4_only;
    settings_.timeout = std::max(options_.timeout, std::chrono::seconds(0));
    settings_.error_log = options_.error_log ? options_.error_log : WriteToStandardError;
  }

  base::Status Open();
  unsigned short port() const { return port_.load(); }
  base::Status Serve();
  // The flag is atomic and the close is posted so that it runs on the accept thread, where it ends
  // AcceptLoop's pending async_wait. Before Serve, the posted close waits in the context until
  // run() starts.
  void Stop() {
    stopping_ = true;
    asio::post(accept_context_, [this] {
      std::error_code ignored;
      acceptor_.close(ignored);
    });
  }

 private:
  base::Status Listen(const tcp::endpoint& endpoint, bool dual_stack);
  asio::awaitable<void> AcceptLoop();
  // Takes a connection from the listener without waiting; `ec` is would_block when none is
  // queued.
  base::FileDescriptor AcceptNow(tcp::endpoint& peer, std::error_code& ec);
  // Produces text like "listen tcp :8080: Address already in use" from the step, the configured
  // address and the system message.
  base::Status Failure(std::string_view step, const std::error_code& ec) const {
    return base::Status::Error(std::string(step) + " tcp " + options_.address + ": " + ec.message());
  }

  Options options_;
  internal::ServeSettings settings_;
  // Concurrency hint 1: only the thread inside Serve runs this context.
  asio::io_context accept_context_{1};
  tcp::acceptor acceptor_{accept_context_};
  // Atomic because port() may be read from other threads while Open writes it.
  std::atomic<unsigned short> port_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<internal::EventLoop>> loops_;
  // Stays success unless AcceptLoop ends on a non-temporary failure; Serve returns it.
  base::Status result_;
};

base::Status Server::Impl::Open() {
  base::Result<ListenAddress> address = ParseListenAddress(options_.address);
  if (!address.ok()) return address.status();
  std::error_code ec;
  // With an empty host, ipv4_only gives the IPv4 wildcard, and otherwise the IPv6 wildcard is
  // tried with v6-only off. If that fails for any reason, the IPv4 wildcard is tried and its
  // result is returned, dropping the IPv6 error.
  if (address->host.empty()) {
    if (options_.ipv4_only) return Listen(tcp::endpoint(tcp::v4(), address->port), false);
    base::Status v6 = Listen(tcp::endpoint(tcp::v6(), address->port), true);
    if (v6.ok()) return v6;
    // No IPv6 on this system: all IPv4 interfaces.
    return Listen(tcp::endpoint(tcp::v4(), address->port), false);
  }
  tcp::resolver resolver(accept_context_);
  // numeric_service is used because the port is already a number; with ipv4_only, only IPv4
  // addresses are requested.
  auto results = options_.ipv4_only
                     ? resolver.resolve(tcp::v4(), address->host, std::to_string(address->port),
                                        tcp::resolver::numeric_service, ec)
                     : resolver.resolve(address->host, std::to_string(address->port),
                                        tcp::resolver::numeric_service, ec);
  if (ec) return Failure("listen", ec);
  if (results.empty()) return Failure("listen", asio::error::host_not_found);
  // Only the first resolved endpoint is bound.
  return Listen(results.begin()->endpoint(), false);
}

base::Status Server::Impl::Listen(const tcp::endpoint& endpoint, bool dual_stack) {
  std::error_code ec;
  // Closing first lets Open's IPv4 fallback reuse the acceptor after a failed IPv6 attempt.
  if (acceptor_.is_open()) acceptor_.close(ec);
  // Each step runs only while ec is clear, so ec ends up holding the first failure.
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec && dual_stack) acceptor_.set_option(asio::ip::v6_only(false), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  // Non-blocking so that AcceptNow's direct ::accept returns EAGAIN instead of blocking the accept
  // thread when nothing is queued.
  if (!ec) acceptor_.non_blocking(true, ec);
  if (!ec) {
    // The port is read back from the socket, so port 0 yields the port the kernel chose.
    port_ = acceptor_.local_endpoint(ec).port();
  }
  if (ec) {
    std::error_code ignored;
    // After any failure the half-set-up socket is closed, so the acceptor is closed when Serve
    // checks it.
    acceptor_.close(ignored);
    return Failure("listen", ec);
  }
  return base::Status();
}

base::FileDescriptor Server::Impl::AcceptNow(tcp::endpoint& peer, std::error_code& ec) {
  for (;;) {
    // accept writes at most capacity bytes of address and reports the real length. resize applies
    // that length, so the endpoint knows whether it is IPv4 or IPv6.
    socklen_t length = static_cast<socklen_t>(peer.capacity());
    int fd = ::accept(acceptor_.native_handle(), peer.data(), &length);
    if (fd >= 0) {
      peer.resize(length);
      ec.clear();
      return base::FileDescriptor(fd);
    }
    // A connection its client abandoned before it was taken is skipped, not an accept failure.
    if (errno == ECONNABORTED || errno == EPROTO || errno == EINTR) continue;
    // Any other errno, including EAGAIN when the queue is empty, is returned for AcceptLoop to
    // classify.
    ec = std::error_code(errno, asio::error::get_system_category());
    return base::FileDescriptor();
  }
}

// The accept thread takes connections from the listener and hands each one, as a bare
// descriptor, to an event loop in turn; the loop makes it a socket of its own reactor. Every
// operation on a connection's socket thus runs on its loop's thread, so the loops' reactors need
// no per-socket locks.
asio::awaitable<void> Server::Impl::AcceptLoop() {
  asio::steady_timer pause_timer(accept_context_);
  // The current back-off; 0 means the last accept succeeded.
  std::chrono::milliseconds pause{0};
  // Round-robin counter: with 4 loops, connections go to loops 0, 1, 2, 3, 0, and so on.
  std::size_t next = 0;
  for (;;) {
    tcp::endpoint peer;
    std::error_code ec;
    base::FileDescriptor accepted = AcceptNow(peer, ec);
    // On an empty queue the loop waits until the listener is readable and tries again. If the wait
    // fails, as when Stop closes the acceptor, ec carries that error into the checks below.
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      co_await acceptor_.async_wait(tcp::acceptor::wait_read,
                                    asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) continue;
    }
    if (!ec) {
      pause = std::chrono::milliseconds(0);
      internal::EventLoop& loop = *loops_[next++ % loops_.size()];
      // The descriptor moves into the task and Connection::Start runs on the loop's own thread.
      // The task reaches settings_ through `this`, so Impl must outlive the loops, which Serve
      // stops and destroys before returning.
      asio::post(loop.context(), [&loop, this, fd = std::move(accepted),
                                  protocol = peer.protocol(), text = PeerText(peer)]() mutable {
        internal::Connection::Start(loop, settings_, std::move(fd), protocol, std::move(text));
      });
      continue;
    }
    // Any failure after Stop ends the loop quietly and leaves result_ as it was.
    if (stopping_) break;
    if (!IsTemporary(ec)) {
      result_ = Failure("accept", ec);
      break;
    }
    // The pauses run 5, 10, 20, … 640 ms, then 1000 ms from the ninth failure in a row on; a
    // successful accept resets the pause to 0.
    pause = pause.count() == 0 ? kFirstPause : std::min(pause * 2, kMaxPause);
    settings_.error_log("accept failed: " + ec.message() + "; retrying in " +
                        std::to_string(pause.count()) + "ms");
    pause_timer.expires_after(pause);
    // The timer's outcome overwrites ec but is not checked; the loop simply tries to accept again.
    co_await pause_timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

base::Status Server::Impl::Serve() {
  // Without a successful Open the listener is closed, which is an error unless Stop already ran.
  // In that case Serve just starts and stops the loops and returns success.
  if (!acceptor_.is_open() && !stopping_) {
    return base::Status::Error("serve tcp " + options_.address + ": the listener is not open");
  }
  // 0 loops means one per usable core. max(count, 1u) keeps at least one loop, so the modulo in
  // AcceptLoop never divides by zero.
  unsigned count = options_.loops != 0 ? options_.loops : UsableCores();
  for (unsigned i = 0; i < std::max(count, 1u); ++i) {
    loops_.push_back(std::make_unique<internal::EventLoop>(settings_.error_log));
    loops_.back()->Start();
  }
  // After Stop no accept loop is spawned; run() then runs only posted work, such as Stop's close,
  // and returns.
  if (!stopping_) asio::co_spawn(accept_context_, AcceptLoop(), asio::detached);
  // Blocks this thread until AcceptLoop finishes and no posted work remains.
  accept_context_.run();
  // Each loop's thread is stopped and joined, then its io_context destroys the coroutines of
  // the connections still open, which closes them.
  for (auto& loop : loops_) loop->Stop();
  // The loops are destroyed only after all of them have been stopped.
  loops_.clear();
  std::error_code ignored;
  // Closes the listener when AcceptLoop ended on an error without Stop.
  acceptor_.close(ignored);
  return result_;
}

Server::Server(Options options, Handler& handler)
    : impl_(std::make_unique<Impl>(std::move(options), handler)) {}
Server::~Server() = default;
base::Status Server::Open() { return impl_->Open(); }
unsigned short Server::port() const { return impl_->port(); }
base::Status Server::Serve() { return impl_->Serve(); }
void Server::Stop() { impl_->Stop(); }

}  // namespace pergola::server
