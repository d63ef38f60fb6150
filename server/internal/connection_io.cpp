#include <array>
#include <span>

#include <asio/bind_allocator.hpp>
#include <asio/buffer.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "server/internal/connection.hpp"
#include "server/internal/exact_allocator.hpp"

// The socket primitives of a connection. The socket is non-blocking: a read or write is tried at
// once and only waits for readiness when the kernel has nothing or no room, which for small
// answers saves a trip through the event loop per request.
namespace pergola::server::internal {
namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kMaxGather = 16;
// How long a closing connection waits for the client to stop sending, so that the kernel does
// not answer its last bytes with a reset that could destroy the answer in flight.
constexpr std::chrono::seconds kLingerLimit{1};

auto WithError(std::error_code& ec) {
  return asio::redirect_error(asio::use_awaitable_t<LoopExecutor>(), ec);
}

}  // namespace

void Connection::ArmIn(std::chrono::seconds limit) {
  if (limit.count() > 0) ArmAt(Clock::now() + limit);
}

void Connection::ArmAt(Clock::time_point deadline) {
  timer_.expires_at(deadline);
  auto on_deadline = [self = shared_from_this()](const std::error_code& ec) {
    // A wait that completed just before it was re-armed must not close the connection: only a
    // deadline that has really passed counts.
    if (ec || self->timer_.expiry() > Clock::now()) return;
    std::error_code ignored;
    self->socket_.close(ignored);
  };
  timer_.async_wait(
      asio::bind_allocator(ExactAllocator<void>(loop_.wait_blocks()), std::move(on_deadline)));
}

Connection::Progress Connection::ReadNow(Exchange& ex, std::size_t max_size) {
  char* space = ex.input.Reserve(kReadChunk, max_size);
  std::size_t room = std::min(ex.input.free_size(), max_size - ex.input.pending().size());
  if (room == 0) return Progress::kFailed;
  std::error_code ec;
  std::size_t got = socket_.read_some(asio::buffer(space, room), ec);
  if (!ec) {
    ex.input.Commit(got);
    ex.drained = got < room;
    return Progress::kDone;
  }
  if (ec != asio::error::would_block && ec != asio::error::try_again) return Progress::kFailed;
  ex.drained = true;
  return Progress::kBlocked;
}

Awaitable<bool> Connection::ReadMore(Exchange& ex, std::size_t max_size) {
  for (;;) {
    Progress progress = ReadNow(ex, max_size);
    if (progress != Progress::kBlocked) co_return progress == Progress::kDone;
    std::error_code ec;
    co_await socket_.AsyncWaitReadable(WithError(ec));
    if (ec) co_return false;
  }
}

Awaitable<std::optional<http::ParseOutcome>> Connection::AwaitHead(Exchange& ex) {
  for (;;) {
    std::error_code ec;
    co_await socket_.AsyncWaitReadable(WithError(ec));
    if (ec) co_return std::nullopt;
    std::optional<http::ParseOutcome> outcome = ReadHeadNow(ex);
    if (!outcome || outcome->status != http::ParseStatus::kNeedMore) co_return outcome;
  }
}

std::size_t Connection::WriteSomeNow(const http::OutputQueue& queue, std::error_code& ec) {
  std::array<asio::const_buffer, kMaxGather> gather;
  std::size_t count = 0;
  queue.ForEachPiece([&](std::string_view piece) {
    if (count < kMaxGather) gather[count++] = asio::buffer(piece.data(), piece.size());
  });
  return socket_.write_some(std::span(gather.data(), count), ec);
}

Connection::Progress Connection::WriteNow(http::OutputQueue& queue) {
  while (!queue.empty()) {
    std::error_code ec;
    std::size_t sent = WriteSomeNow(queue, ec);
    if (ec) {
      return ec == asio::error::would_block || ec == asio::error::try_again ? Progress::kBlocked
                                                                            : Progress::kFailed;
    }
    queue.Consume(sent);
  }
  return Progress::kDone;
}

Awaitable<bool> Connection::WriteAll(http::OutputQueue& queue) {
  Progress progress = WriteNow(queue);
  if (progress != Progress::kBlocked) co_return progress == Progress::kDone;
  co_return co_await AwaitWritten(queue);
}

Awaitable<bool> Connection::AwaitWritten(http::OutputQueue& queue) {
  for (;;) {
    std::error_code ec;
    co_await socket_.async_wait(Socket::wait_write, WithError(ec));
    if (ec) co_return false;
    Progress progress = WriteNow(queue);
    if (progress != Progress::kBlocked) co_return progress == Progress::kDone;
  }
}

Awaitable<bool> Connection::WriteText(std::string_view text) {
  http::OutputQueue queue;
  queue.Append(text);
  co_return co_await WriteAll(queue);
}

bool Connection::FlushWithoutWaiting(http::OutputQueue& queue) {
  return WriteNow(queue) != Progress::kFailed;
}

Awaitable<void> Connection::LingeringClose() {
  std::error_code ec;
  socket_.shutdown(Socket::shutdown_send, ec);
  if (ec) co_return;
  if (!exchange_) exchange_ = loop_.TakeExchange();
  ArmAt(Clock::now() + kLingerLimit);
  for (;;) {
    socket_.read_some(asio::buffer(exchange_->scratch.get(), Exchange::kScratchSize), ec);
    if (!ec) continue;
    if (ec != asio::error::would_block && ec != asio::error::try_again) co_return;
    co_await socket_.AsyncWaitReadable(WithError(ec));
    if (ec) co_return;
  }
}

}  // namespace pergola::server::internal
