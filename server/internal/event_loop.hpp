#pragma once

#include <memory>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "http/chunked_decoder.hpp"
#include "http/output_date_cache.hpp"
#include "http/request_parser.hpp"
#include "http/response_writer.hpp"
#include "server/internal/exact_allocator.hpp"
#include "server/internal/read_buffer.hpp"
#include "server/request_body.hpp"

namespace pergola::server::internal {

// The working set of one request in flight: read buffer, parser, writer, body. A connection
// holds one only from the moment its socket turns readable until its answer is written, so an
// idle keep-alive connection costs no buffer.
struct Exchange {
  static constexpr std::size_t kScratchSize = 16 * 1024;

  Exchange(http::DateCache& dates, const http::ErrorLog& error_log) : writer(dates, error_log) {}

  ReadBuffer input;
  http::RequestParser parser;
  http::ResponseWriter writer;
  RequestBody body;
  // Body framing of the current request.
  http::ChunkedDecoder decoder;
  std::uint64_t body_left = 0;  // stated length not yet read (not chunked)
  bool body_ended = false;      // the body was read to its end
  bool body_failed = false;     // the body cannot be read to its end (framing, client gone)
  // The last read found the socket empty (or took less than it had room for), so the readiness
  // wait will tell of new bytes. Set by every read, and every request starts with one.
  bool drained = true;
  std::unique_ptr<char[]> scratch = std::make_unique<char[]>(kScratchSize);
};

// One event loop: an io_context run by one thread, with the state its connections share
// without locks (the Date cache, the pool of exchanges).
//
// Start/Stop/Join belong to the server's thread; everything else runs on the loop's thread.
class EventLoop {
 public:
  explicit EventLoop(const http::ErrorLog& error_log);
  ~EventLoop();

  asio::io_context& context() { return context_; }
  WaitBlockCache& wait_blocks() { return wait_blocks_; }

  std::unique_ptr<Exchange> TakeExchange();
  // Takes back an exchange whose request is done, and readies it for the next one; its buffers
  // are kept unless they grew large.
  void GiveBack(std::unique_ptr<Exchange> exchange);

  void Start();
  void Stop();

 private:
  static constexpr std::size_t kMaxPooled = 64;

  const http::ErrorLog& error_log_;
  http::DateCache dates_;
  std::vector<std::unique_ptr<Exchange>> pool_;
  // Before the io_context, which gives back the blocks of the waits still pending as it goes.
  WaitBlockCache wait_blocks_;
  std::thread thread_;
  // Last, so that it goes first: destroying it destroys the connections still waiting or
  // suspended in a coroutine, whose exchanges refer to the Date cache above. One thread runs it
  // and every socket of it is used only by that thread (the accept thread hands over bare
  // descriptors), so its reactor takes no per-socket locks; posting to it from other threads
  // stays safe.
  asio::io_context context_{ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
};

}  // namespace pergola::server::internal
