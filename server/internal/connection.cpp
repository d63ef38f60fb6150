#include "server/internal/connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <exception>
#include <optional>
#include <utility>

#include <asio/bind_allocator.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "base/ascii.hpp"
#include "base/failure.hpp"
#include "server/internal/exact_allocator.hpp"

namespace pergola::server::internal {
namespace {

// RFC 9110 15.5.1 and RFC 6585 5: the server's own refusals, sent before closing.
constexpr std::string_view kErrorFields =
    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kHeadTooLarge = "431 Request Header Fields Too Large";

// An unread rest of a stated length this large is not worth reading to save the connection.
constexpr std::uint64_t kMaxUnreadLength = 262144;
// At most this much of another unread body is read and dropped to keep the connection.
constexpr std::uint64_t kMaxDiscard = 262145;
// The body of OPTIONS * is read and dropped up to this much.
constexpr std::uint64_t kOptionsBodyBytes = 4096;

std::string ErrorAnswer(std::string_view status_text) {
  std::string answer = "HTTP/1.1 ";
  answer += status_text;
  answer += kErrorFields;
  answer += status_text;
  return answer;
}

std::string BadRequestText(http::BadRequestReason reason) {
  std::string text = "400 Bad Request";
  if (std::string_view named = http::AnswerText(reason); !named.empty()) {
    text += ": ";
    text += named;
  }
  return text;
}

// The "Expect" values: none, only "100-continue", or something else (RFC 9110 10.1.1).
enum class Expectation { kNone, kContinue, kUnknown };

Expectation ReadExpectation(const http::Request& req) {
  const auto* values = req.headers.Values("Expect");
  if (values == nullptr) return Expectation::kNone;
  for (const std::string& value : *values) {
    if (!base::EqualsIgnoreCase(base::Trim(value), "100-continue")) return Expectation::kUnknown;
  }
  return Expectation::kContinue;
}

bool IsOptionsStar(const http::Request& req) {
  return req.method == "OPTIONS" && req.target_form == http::TargetForm::kAsterisk;
}

// A request served without a coroutine: a whole head whose body, if any, has a stated length
// and lies in the buffer already (`buffered` bytes follow the head), with no expectation to
// answer first, so that nothing but writing its answer can wait.
bool IsPlain(const http::Request& req, std::size_t buffered) {
  Expectation expectation = ReadExpectation(req);
  if (!req.HasBody()) return expectation != Expectation::kUnknown;
  return expectation == Expectation::kNone && !req.chunked &&
         static_cast<std::uint64_t>(req.content_length) <= buffered;
}

constexpr int kKeepAliveSeconds = 180;

void Configure(Socket& socket, bool tcp_keep_alive) {
  std::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  if (!tcp_keep_alive) return;
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  int seconds = kKeepAliveSeconds;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

std::string PanicText(std::string_view peer, std::exception_ptr failure) {
  std::string text = "http: panic serving ";
  text += peer;
  text += ": ";
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const base::Failure& e) {
    text += e.what();
    text += "\n";
    text += e.stack();
  } catch (const std::exception& e) {
    text += e.what();
    text += "\n(no call stack was captured for this failure)";
  } catch (...) {
    text += "unknown exception\n(no call stack was captured for this failure)";
  }
  return text;
}

}  // namespace

Connection::Connection(EventLoop& loop, const ServeSettings& settings, Socket socket,
                       std::string peer)
    : loop_(loop),
      settings_(settings),
      socket_(std::move(socket)),
      timer_(loop.context()),
      peer_(std::move(peer)) {}

void Connection::Start(EventLoop& loop, const ServeSettings& settings,
                       base::FileDescriptor accepted, asio::ip::tcp protocol, std::string peer) {
  Socket socket(loop.context());
  std::error_code ec;
  socket.assign(protocol, accepted.get(), ec);
  if (ec) return;
  accepted.release();
  Configure(socket, settings.tcp_keep_alive);
  auto connection =
      std::make_shared<Connection>(loop, settings, std::move(socket), std::move(peer));
  // The first head must arrive within the limit from the accept, the wait included.
  connection->ArmIn(settings.timeout);
  connection->WaitForRequest(true);
}

void Connection::WaitForRequest(bool keep_deadline) {
  auto on_readable = [self = shared_from_this(), keep_deadline](const std::error_code& ec) {
    if (ec) {
      self->Close();
      return;
    }
    // The head limit runs from the first byte of a request.
    if (!keep_deadline) self->ArmIn(self->settings_.timeout);
    self->ServeNow();
  };
  socket_.AsyncWaitReadable(
      asio::bind_allocator(ExactAllocator<void>(loop_.wait_blocks()), std::move(on_readable)));
}

void Connection::ServeNow() {
  try {
    for (;;) {
      if (!exchange_) exchange_ = loop_.TakeExchange();
      Exchange& ex = *exchange_;
      std::optional<http::ParseOutcome> head = ReadHeadNow(ex);
      if (!head) return Spawn({Pickup::Step::kClose});
      if (head->status == http::ParseStatus::kNeedMore && ex.input.empty()) {
        // Woken with nothing to read: the edge was told of bytes read already.
        loop_.GiveBack(std::move(exchange_));
        return WaitForRequest(true);
      }
      if (head->status != http::ParseStatus::kDone ||
          !IsPlain(ex.parser.request(), ex.input.pending().size() - head->consumed)) {
        return Spawn({Pickup::Step::kHead, *head});
      }
      BeginRequest(ex, *head);
      std::optional<bool> close = AnswerBuffered(ex);
      if (!close) return Spawn({Pickup::Step::kClose});
      Progress written = SendNow(ex);
      if (written == Progress::kBlocked) return Spawn({Pickup::Step::kWrite, {}, *close});
      if (AfterAnswer(ex, written, *close) == Next::kClose) return Spawn({Pickup::Step::kClose});
      if (!HasNextRequest()) return;
    }
  } catch (...) {
    // Whatever went wrong belongs to this connection alone; it just closes.
    Close();
  }
}

void Connection::Spawn(Pickup pickup) {
  asio::co_spawn(loop_.context(), Serve(shared_from_this(), pickup), asio::detached);
}

Awaitable<void> Connection::Serve([[maybe_unused]] std::shared_ptr<Connection> self,
                                  Pickup pickup) {
  try {
    Next next = co_await PickUp(*exchange_, pickup);
    for (;;) {
      if (next == Next::kClose) break;
      if (next == Next::kIdle) {
        loop_.GiveBack(std::move(exchange_));
        WaitForRequest(true);
        co_return;
      }
      if (!HasNextRequest()) co_return;
      next = co_await ServeOne(*exchange_);
    }
    co_await LingeringClose();
  } catch (...) {
    // Whatever went wrong belongs to this connection alone; it just closes.
  }
  Close();
}

bool Connection::HasNextRequest() {
  Exchange& ex = *exchange_;
  // A read that filled its room may have left bytes in the socket that no new edge will tell
  // of: look once more before waiting.
  if (ex.input.empty() && !ex.drained) ReadNow(ex, http::kDefaultMaxHeadBytes);
  if (ex.input.empty() && ex.drained) {
    loop_.GiveBack(std::move(exchange_));
    ArmIn(settings_.timeout);  // idle limit
    WaitForRequest(false);
    return false;
  }
  ex.parser.Reset();
  ArmIn(settings_.timeout);  // a pipelined request is read from now
  return true;
}

void Connection::Close() {
  loop_.GiveBack(std::move(exchange_));
  std::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
}

Awaitable<Connection::Next> Connection::PickUp(Exchange& ex, const Pickup& pickup) {
  switch (pickup.step) {
    case Pickup::Step::kHead:
      co_return co_await ServeHead(ex, pickup.head);
    case Pickup::Step::kWrite: {
      bool written = co_await AwaitWritten(ex.writer.output());
      co_return AfterAnswer(ex, written ? Progress::kDone : Progress::kFailed, pickup.close);
    }
    case Pickup::Step::kClose:
      break;
  }
  co_return Next::kClose;
}

Awaitable<Connection::Next> Connection::ServeOne(Exchange& ex) {
  std::optional<http::ParseOutcome> head = ReadHeadNow(ex);
  // A client that goes away mid-head gets no answer.
  if (!head) co_return Next::kClose;
  // A wait may end with nothing to read (the edge it was told of was read already).
  if (head->status == http::ParseStatus::kNeedMore && ex.input.empty()) co_return Next::kIdle;
  co_return co_await ServeHead(ex, *head);
}

Awaitable<Connection::Next> Connection::ServeHead(Exchange& ex, http::ParseOutcome head) {
  if (head.status == http::ParseStatus::kNeedMore) {
    // A client that goes away or times out mid-head gets no answer.
    std::optional<http::ParseOutcome> rest = co_await AwaitHead(ex);
    if (!rest) co_return Next::kClose;
    head = *rest;
  }
  if (head.status == http::ParseStatus::kBadRequest) {
    co_await WriteText(ErrorAnswer(BadRequestText(head.reason)));
    co_return Next::kClose;
  }
  if (head.status == http::ParseStatus::kHeadTooLarge) {
    co_await WriteText(ErrorAnswer(kHeadTooLarge));
    co_return Next::kClose;
  }
  BeginRequest(ex, head);
  const http::Request& req = ex.parser.request();
  Expectation expectation = ReadExpectation(req);
  if (expectation == Expectation::kUnknown) {
    ex.writer.Reset(req, nullptr);
    ex.writer.header().Set("Connection", "close");
    ex.writer.GiveStatus(417);
    ex.writer.Finish();
    co_await WriteAll(ex.writer.output());
    co_return Next::kClose;
  }
  // RFC 9110 10.1.1: an HTTP/1.0 client cannot wait for "100 Continue"; it sends the body.
  co_return co_await Answer(
      ex, expectation == Expectation::kContinue && req.version == http::Version{1, 1});
}

std::optional<http::ParseOutcome> Connection::ReadHeadNow(Exchange& ex) {
  for (;;) {
    // A request that starts with nothing read yet (the usual one) is read before it is parsed.
    if (!ex.input.empty()) {
      http::ParseOutcome outcome = ex.parser.Parse(ex.input.pending());
      if (outcome.status != http::ParseStatus::kNeedMore) return outcome;
    }
    Progress progress = ReadNow(ex, http::kDefaultMaxHeadBytes);
    if (progress == Progress::kFailed) return std::nullopt;
    if (progress == Progress::kBlocked) return http::ParseOutcome{};
  }
}

void Connection::BeginRequest(Exchange& ex, const http::ParseOutcome& head) {
  ex.input.Consume(head.consumed);
  if (settings_.timeout.count() > 0) write_deadline_ = Clock::now() + settings_.timeout;
  http::Request& req = ex.parser.request();
  req.remote_address = peer_;
  ex.decoder = http::ChunkedDecoder();
  ex.body_left = req.chunked ? 0 : static_cast<std::uint64_t>(req.content_length);
  ex.body_ended = !req.HasBody();
  ex.body_failed = false;
  ex.body.Reset();
}

Awaitable<Connection::Next> Connection::Answer(Exchange& ex, bool expect_continue) {
  const bool options_star = IsOptionsStar(ex.parser.request());
  std::optional<std::uint64_t> wanted = BodyBytesWanted(ex, options_star);
  if (!wanted) co_return Next::kClose;
  if (*wanted > 0 && !ex.body_ended) {
    if (expect_continue) {
      bool sent = co_await WriteText(kContinue);
      if (!sent) co_return Next::kClose;
    }
    co_await PullBody(ex, *wanted, !options_star);
  }
  if (!Respond(ex, options_star)) co_return Next::kClose;
  bool close = false;
  if (!ex.body_ended) close = co_await Settle(ex, expect_continue);
  Progress progress = SendNow(ex);
  if (progress == Progress::kBlocked) {
    progress = co_await AwaitWritten(ex.writer.output()) ? Progress::kDone : Progress::kFailed;
  }
  co_return AfterAnswer(ex, progress, close);
}

std::optional<bool> Connection::AnswerBuffered(Exchange& ex) {
  const bool options_star = IsOptionsStar(ex.parser.request());
  std::optional<std::uint64_t> wanted = BodyBytesWanted(ex, options_star);
  if (!wanted) return std::nullopt;
  // The body lies whole in the buffer: one take reads what PullBody would, without a wait.
  if (*wanted > 0 && !ex.body_ended) TakeBody(ex, *wanted, !options_star);
  if (!Respond(ex, options_star)) return std::nullopt;
  if (ex.body_ended) return false;
  if (std::optional<bool> decided = SettleWithoutReading(ex, false)) return *decided;
  TakeBody(ex, kMaxDiscard, false);
  if (!ex.body_ended) ex.writer.RequestClose();
  return false;
}

std::optional<std::uint64_t> Connection::BodyBytesWanted(Exchange& ex, bool options_star) {
  const http::Request& req = ex.parser.request();
  if (options_star) return kOptionsBodyBytes;
  if (!req.HasBody()) return 0;
  try {
    return settings_.handler->BodyBytesWanted(req);
  } catch (...) {
    settings_.error_log(PanicText(peer_, std::current_exception()));
    return std::nullopt;
  }
}

bool Connection::Respond(Exchange& ex, bool options_star) {
  ex.writer.Reset(ex.parser.request(), this);
  if (options_star) {
    ex.writer.header().Set("Content-Length", "0");
    ex.writer.GiveStatus(200);
  } else {
    bool failed = false;
    CallHandler(ex, failed);
    if (failed) return false;
  }
  ex.writer.GiveDefaultStatus();
  return true;
}

Connection::Progress Connection::SendNow(Exchange& ex) {
  ex.writer.Finish();
  if (settings_.timeout.count() > 0) ArmAt(write_deadline_);
  return WriteNow(ex.writer.output());
}

Connection::Next Connection::AfterAnswer(Exchange& ex, Progress written, bool close) {
  if (written != Progress::kDone) return Next::kClose;
  return (close || !ex.writer.keep_alive()) ? Next::kClose : Next::kKeep;
}

void Connection::CallHandler(Exchange& ex, bool& failed) {
  try {
    settings_.handler->Serve(ex.parser.request(), ex.writer, ex.body);
  } catch (...) {
    settings_.error_log(PanicText(peer_, std::current_exception()));
    failed = true;
  }
}

// The rest of a body the handler did not take: read and dropped when that keeps the connection,
// else the connection closes after the answer (RFC 9112 9.3: the next request starts after it).
// Returns true when the connection must close although the answer's header did not say so.
Awaitable<bool> Connection::Settle(Exchange& ex, bool expect_continue) {
  if (std::optional<bool> decided = SettleWithoutReading(ex, expect_continue)) co_return *decided;
  co_await PullBody(ex, kMaxDiscard, false);
  if (!ex.body_ended) ex.writer.RequestClose();
  co_return false;
}

std::optional<bool> Connection::SettleWithoutReading(Exchange& ex, bool expect_continue) {
  if (ex.body_ended) return false;
  if (ex.writer.header_sent()) return true;
  const http::Request& req = ex.parser.request();
  if (ex.body_failed || expect_continue || !ex.writer.WouldKeepAlive() ||
      (!req.chunked && ex.body_left >= kMaxUnreadLength)) {
    ex.writer.RequestClose();
    return false;
  }
  return std::nullopt;
}

Awaitable<void> Connection::PullBody(Exchange& ex, std::uint64_t limit, bool keep) {
  std::uint64_t taken = 0;
  for (;;) {
    taken += TakeBody(ex, limit - taken, keep);
    if (ex.body_ended || ex.body_failed || taken >= limit) co_return;
    bool more = co_await ReadMore(ex, ReadBuffer::kKeptSize);
    if (!more) {
      ex.body_failed = true;
      ex.body.MarkFailed();
      co_return;
    }
  }
}

std::uint64_t Connection::TakeBody(Exchange& ex, std::uint64_t limit, bool keep) {
  std::string_view pending = ex.input.pending();
  const http::Request& req = ex.parser.request();
  if (!req.chunked) {
    std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>({pending.size(), ex.body_left, limit}));
    if (keep && !ex.body.Append(pending.substr(0, size))) ex.body_failed = true;
    ex.input.Consume(size);
    ex.body_left -= size;
    ex.body_ended = ex.body_left == 0;
    return size;
  }
  std::uint64_t produced = 0;
  while (produced < limit && !pending.empty()) {
    std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(Exchange::kScratchSize, limit - produced));
    http::ChunkedDecoder::Step step = ex.decoder.Decode(pending, ex.scratch.get(), room);
    pending.remove_prefix(step.consumed);
    ex.input.Consume(step.consumed);
    produced += step.produced;
    if (keep && !ex.body.Append(std::string_view(ex.scratch.get(), step.produced))) {
      ex.body_failed = true;
    }
    if (step.status == http::ParseStatus::kDone) ex.body_ended = true;
    if (step.status == http::ParseStatus::kBadRequest) ex.body_failed = true;
    if (step.status != http::ParseStatus::kNeedMore) break;
    if (step.consumed == 0 && step.produced == 0) break;
  }
  if (ex.body_failed) ex.body.MarkFailed();
  return produced;
}

}  // namespace pergola::server::internal
