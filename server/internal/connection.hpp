#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/file_descriptor.hpp"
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
  bool tcp_keep_alive = false;  // TCP keep-alive probes on accepted connections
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

  // Makes an accepted descriptor a socket of the loop and starts serving it; runs on the loop's
  // thread. The connection keeps itself alive until it closes.
  static void Start(EventLoop& loop, const ServeSettings& settings, base::FileDescriptor accepted,
                    asio::ip::tcp protocol, std::string peer);

  // The writer's early flush: what the socket takes now; the rest goes after the handler.
  bool FlushWithoutWaiting(http::OutputQueue& queue) override;

 private:
  using Clock = std::chrono::steady_clock;
  // kIdle: woken with nothing to read, so the connection goes back to waiting without a buffer.
  enum class Next { kKeep, kClose, kIdle };
  enum class Progress { kDone, kBlocked, kFailed };

  // Where a coroutine takes over from the synchronous path: at a head that is parsed or still
  // incomplete (kHead), at an answer the socket did not take at once (kWrite), or at the close.
  struct Pickup {
    enum class Step { kHead, kWrite, kClose };
    Step step = Step::kClose;
    http::ParseOutcome head{};
    bool close = false;  // kWrite: close once written although the header did not say so
  };

  // Waits for the next request holding no coroutine, no exchange and no buffer: an idle
  // keep-alive connection costs this object, the socket's reactor state and the wait's handler.
  // On readability it calls ServeNow; `keep_deadline` keeps the limit that is armed (the head
  // limit from the accept, or the one of a wait that woke with nothing to read).
  void WaitForRequest(bool keep_deadline);
  // Serves the requests that can be served without waiting, one after the other, and goes back
  // to WaitForRequest, or hands over to a coroutine (Serve) at the first step that must wait.
  // Most keep-alive requests (a whole head, no body, an answer the socket takes) never start one.
  void ServeNow();
  // Serves on from `pickup` in a coroutine, then the requests that follow, until the connection
  // waits idle again or closes. `self` keeps the connection alive while the coroutine runs.
  Awaitable<void> Serve(std::shared_ptr<Connection> self, Pickup pickup);
  void Spawn(Pickup pickup);
  // Ends the connection: gives back its exchange, stops the timer, closes the socket.
  void Close();
  // After an answer that keeps the connection: false when no next request is here yet, in which
  // case the connection has gone back to waiting without its exchange.
  bool HasNextRequest();

  Awaitable<Next> ServeOne(Exchange& ex);
  // The request of a head ReadHeadNow found (complete, refused, or still incomplete).
  Awaitable<Next> ServeHead(Exchange& ex, http::ParseOutcome head);
  Awaitable<Next> PickUp(Exchange& ex, const Pickup& pickup);
  // The head parsed from what the socket has now: its outcome, kNeedMore when the rest is still
  // to come, or nothing when the client went away. The steps of a request try the socket at once
  // and wait only when they must, which most requests never do.
  std::optional<http::ParseOutcome> ReadHeadNow(Exchange& ex);
  // The rest of a head that ReadHeadNow found incomplete; nothing when the client went away or
  // timed out first.
  Awaitable<std::optional<http::ParseOutcome>> AwaitHead(Exchange& ex);
  // Takes a complete head as the current request: its body framing, the write limit.
  void BeginRequest(Exchange& ex, const http::ParseOutcome& head);
  Awaitable<Next> Answer(Exchange& ex, bool expect_continue);
  // The answer to a plain request (see IsPlain), in which nothing waits: whether the connection
  // must close although the answer's header did not say so, or nothing when the handler failed.
  std::optional<bool> AnswerBuffered(Exchange& ex);
  // How much of the body the handler wants read first; nothing when asking it failed.
  std::optional<std::uint64_t> BodyBytesWanted(Exchange& ex, bool options_star);
  // The handler's answer (or the server's own to OPTIONS *) in the writer; false when the
  // handler failed.
  bool Respond(Exchange& ex, bool options_star);
  // Frames the answer and writes what the socket takes now.
  Progress SendNow(Exchange& ex);
  Next AfterAnswer(Exchange& ex, Progress written, bool close);
  void CallHandler(Exchange& ex, bool& failed);
  Awaitable<bool> Settle(Exchange& ex, bool expect_continue);
  // Settle's decision where it needs no read; nothing when the rest is to be read and dropped.
  std::optional<bool> SettleWithoutReading(Exchange& ex, bool expect_continue);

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
