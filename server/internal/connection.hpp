#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "http/output_queue.hpp"
#include "http/response_writer.hpp"
#include "server/internal/event_loop.hpp"
#include "server/internal/socket.hpp"
#include "server/server.hpp"

namespace pergola::server::internal {

template <typename T>
using Awaitable = asio::awaitable<T, LoopExecutor>;

// What every connection of a server reads and never changes while serving.
struct ServeSettings {
  Handler* handler = nullptr;
  std::chrono::seconds timeout{0};
  http::ErrorLog error_log;
};

// One accepted connection and the coroutines that serve it: requests one after the other, each
// read, handed to the handler, settled and answered, until the connection closes. Faults of the
// client (malformed requests, end of stream, resets, time-outs) end it quietly or with the
// server's own 400/417/431 answer; nothing escapes the coroutine. A coroutine runs only while
// requests are readable; between them the connection waits with a plain handler, so that idle
// keep-alive connections, which a server may hold by the ten thousand, cost little memory.
//
// Lives on one loop and is used only by that loop's thread.
class Connection : public std::enable_shared_from_this<Connection>, public http::OutputSink {
 public:
  Connection(EventLoop& loop, const ServeSettings& settings, Socket socket, std::string peer);

  // Starts serving on the loop's thread; the connection keeps itself alive until it closes.
  static void Start(EventLoop& loop, const ServeSettings& settings, Socket socket,
                    std::string peer);

  // The writer's early flush: what the socket takes now; the rest goes after the handler.
  bool FlushWithoutWaiting(http::OutputQueue& queue) override;

 private:
  using Clock = std::chrono::steady_clock;
  // kIdle: woken with nothing to read, so the connection goes back to waiting without a buffer.
  enum class Next { kKeep, kClose, kIdle };
  enum class Progress { kDone, kBlocked, kFailed };

  // Waits for the next request holding no coroutine, no exchange and no buffer: an idle
  // keep-alive connection costs this object, the socket's reactor state and the wait's handler.
  // On readability it starts Serve; `keep_deadline` keeps the limit that is armed (the head
  // limit from the accept, or the one of a wait that woke with nothing to read).
  void WaitForRequest(bool keep_deadline);
  // Serves the requests that are readable or pipelined, then goes back to WaitForRequest or
  // closes. `self` keeps the connection alive while the coroutine runs.
  Awaitable<void> Serve(std::shared_ptr<Connection> self);
  // Ends the connection: gives back its exchange, stops the timer, closes the socket.
  void Close();
  Awaitable<Next> ServeOne(Exchange& ex);
  // The head parsed from what the socket has now: its outcome, kNeedMore when the rest is still
  // to come, or nothing when the client went away. The steps of a request try the socket at once
  // and start a coroutine of their own only when they must wait, which most requests never do.
  std::optional<http::ParseOutcome> ReadHeadNow(Exchange& ex);
  // The rest of a head that ReadHeadNow found incomplete; nothing when the client went away or
  // timed out first.
  Awaitable<std::optional<http::ParseOutcome>> AwaitHead(Exchange& ex);
  Awaitable<Next> Answer(Exchange& ex, bool expect_continue);
  void CallHandler(Exchange& ex, bool& failed);
  Awaitable<bool> Settle(Exchange& ex, bool expect_continue);

  // Reads body bytes up to `limit` in all, keeping them in ex.body or dropping them.
  Awaitable<void> PullBody(Exchange& ex, std::uint64_t limit, bool keep);
  std::uint64_t TakeBody(Exchange& ex, std::uint64_t limit, bool keep);

  // Reads what the socket has now, up to `max_size` pending bytes in all.
  Progress ReadNow(Exchange& ex, std::size_t max_size);
  // Reads at least one more byte, waiting for them; false when the connection ended.
  Awaitable<bool> ReadMore(Exchange& ex, std::size_t max_size);
  Awaitable<bool> WriteAll(http::OutputQueue& queue);
  // The rest of `queue` once WriteNow found the socket full.
  Awaitable<bool> AwaitWritten(http::OutputQueue& queue);
  // Writes as much of `queue` as the socket takes without waiting.
  Progress WriteNow(http::OutputQueue& queue);
  Awaitable<bool> WriteText(std::string_view text);
  // Writes what one non-blocking send takes; `ec` is would_block when the socket is full.
  std::size_t WriteSomeNow(const http::OutputQueue& queue, std::error_code& ec);
  Awaitable<void> LingeringClose();

  // Closes the socket at `deadline` unless re-armed before. ArmIn does nothing for a limit of 0.
  void ArmIn(std::chrono::seconds limit);
  void ArmAt(Clock::time_point deadline);

  EventLoop& loop_;
  const ServeSettings& settings_;
  Socket socket_;
  Timer timer_;
  std::string peer_;
  std::unique_ptr<Exchange> exchange_;
  Clock::time_point write_deadline_;
};

}  // namespace pergola::server::internal
