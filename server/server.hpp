#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "http/body_reader.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace pergola::server {

// What the server calls for each request it could read. One handler serves every connection, on
// every event loop at once, so its own state must be safe to use from several threads.
class Handler {
 public:
  virtual ~Handler() = default;

  // Asked only for a request that carries a body (and never for OPTIONS *, whose body of up to
  // 4,096 bytes the server drops itself); runs on the connection's event loop.
  // The most body bytes Serve will read for this request. The server reads that much of the
  // body (or all of it, when it is shorter) asynchronously before calling Serve, sending
  // "100 Continue" first when the client asked for it, so the synchronous handler never waits on
  // the network; bytes beyond it stay unread and fall under the unread-body rule (up to 262,144
  // more are read and dropped after Serve; a longer rest closes the connection). The bytes are
  // kept in memory up to 1 MiB, beyond that in an unlinked temporary file (mode 0600). Serve's
  // BodyReader then gives those bytes and 0, even when the body goes on past them; -1 after them
  // when the body could not be read that far (client gone, time-out, malformed chunks).
  virtual std::uint64_t BodyBytesWanted(const http::Request& req) = 0;

  // Answers one request. Runs on the connection's event loop; `req`, `w` and `body` are valid
  // only during the call. An exception that escapes it is logged on the error log as
  // "http: panic serving " + peer + ": " + what() + "\n" + the stack (base::Failure::stack() when
  // it is one, else a note that none was captured), and the connection is closed without further
  // answer.
  virtual void Serve(const http::Request& req, http::ResponseWriter& w,
                     http::BodyReader& body) = 0;
};

struct Options {
  // "host:port"; "" host = all interfaces (":8080"); "" = ":80". The host may be a name, an IPv4
  // address or an IPv6 address in brackets ("[::1]:8080").
  std::string address{};
  // IPv4-only listener, and no TCP keep-alive on accepted connections.
  bool ipv4_only = false;
  // Read, write and idle limits; 0 = none. The head must arrive within it from the start of
  // reading a request (the body read shares that limit), the answer must be written within it
  // from the end of the head, and an idle keep-alive connection is closed after it.
  std::chrono::seconds timeout{0};
  // The server error log: one message per call, without line end. Standard error when empty.
  std::function<void(std::string_view)> error_log{};
  // Event loops, one thread each; 0 = one per core.
  unsigned loops = 0;
};

// An HTTP/1.1 server: a listener, an accept loop, and one coroutine per connection on one of
// several event loops. Open() binds and listens, Serve() runs until the listener fails (or
// Stop()), then stops every loop.
//
// The listener is dual-stack (IPv6 with v6-only off, IPv4 when the system has no IPv6) unless
// `ipv4_only`; accepted connections get TCP no-delay and, when not `ipv4_only`, TCP keep-alive
// with a 3-minute period. A temporary accept failure pauses the accept loop (5 ms, doubling to
// 1 s, reset by the next accept) with a line on the error log each time; any other accept failure
// ends Serve() with that error.
//
// Open, Serve and the destructor belong to one thread; Stop() and port() may be called from any
// thread once Open() succeeded.
class Server {
 public:
  Server(Options options, Handler& handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Resolves the address, binds and listens. Fails with the system's reason ("listen tcp :80:
  // Permission denied"-like text naming the address).
  base::Status Open();
  // The bound port (useful with port 0); 0 before Open().
  unsigned short port() const;
  // Accepts and serves until the listener fails or Stop() is called. Returns the accept failure
  // that ended serving, or success after Stop(). Connections still open are closed on return.
  base::Status Serve();
  // Ends Serve() soon; safe to call from another thread, and before Serve() runs.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pergola::server
