#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "http/output_queue.hpp"
#include "http/response_writer.hpp"
#include "server/internal/event_loop.hpp"
#include "server/server.hpp"

namespace pergola::server::internal {

// What every connection of a server reads and never changes while serving.
struct ServeSettings {
  Handler* handler = nullptr;
  std::chrono::seconds timeout{0};
  http::ErrorLog error_log;
};

// One accepted connection and the coroutine that serves it: requests one after the other, each
// read, handed to the handler, settled and answered, until the connection closes. Faults of the
// client (malformed requests, end of stream, resets, time-outs) end it quietly or with the
// server's own 400/417/431 answer; nothing escapes the coroutine.
//
// Lives on one loop and is used only by that loop's thread.
class Connection : public std::enable_shared_from_this<Connection>, public http::OutputSink {
 public:
  Connection(EventLoop& loop, const ServeSettings& settings, asio::ip::tcp::socket socket,
             std::string peer);

  // Starts serving on the loop's thread; the connection keeps itself alive until it closes.
  static void Start(EventLoop& loop, const ServeSettings& settings, asio::ip::tcp::socket socket,
                    std::string peer);

  // The writer's early flush: writes the queue synchronously within the write deadline.
  bool FlushNow(http::OutputQueue& queue) override;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Next { kKeep, kClose };
  enum class Progress { kDone, kBlocked, kFailed };

  static asio::awaitable<void> Run(std::shared_ptr<Connection> self);
  asio::awaitable<void> Serve();
  asio::awaitable<Next> ServeOne(Exchange& ex);
  // The parsed head, or nothing when the client went away or timed out first.
  asio::awaitable<std::optional<http::ParseOutcome>> ReadHead(Exchange& ex);
  asio::awaitable<Next> Answer(Exchange& ex, bool expect_continue);
  void CallHandler(Exchange& ex, bool& failed);
  asio::awaitable<bool> Settle(Exchange& ex, bool expect_continue);

  // Reads body bytes up to `limit` in all, keeping them in ex.body or dropping them.
  asio::awaitable<void> PullBody(Exchange& ex, std::uint64_t limit, bool keep);
  std::uint64_t TakeBody(Exchange& ex, std::uint64_t limit, bool keep);

  asio::awaitable<bool> WaitReadable();
  asio::awaitable<bool> ReadMore(Exchange& ex, std::size_t max_size);
  asio::awaitable<bool> WriteAll(http::OutputQueue& queue);
  // Writes as much of `queue` as the socket takes without waiting.
  Progress WriteNow(http::OutputQueue& queue);
  asio::awaitable<bool> WriteText(std::string_view text);
  // Writes what one non-blocking send takes; `ec` is would_block when the socket is full.
  std::size_t WriteSomeNow(const http::OutputQueue& queue, std::error_code& ec);
  asio::awaitable<void> LingeringClose();

  // Closes the socket at `deadline` unless re-armed before. ArmIn does nothing for a limit of 0.
  void ArmIn(std::chrono::seconds limit);
  void ArmAt(Clock::time_point deadline);

  EventLoop& loop_;
  const ServeSettings& settings_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  std::string peer_;
  std::unique_ptr<Exchange> exchange_;
  Clock::time_point write_deadline_;
};

}  // namespace pergola::server::internal
