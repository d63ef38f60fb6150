/*
 * Runs one io_context on its own thread and keeps a pool of exchanges for that loop's connections.
 * TakeExchange reuses a pooled exchange or builds one tied to the loop's Date cache and error log;
 * GiveBack readies one for the next request and pools it unless the pool is full or its buffers
 * grew large.
 */
#include "server/internal/event_loop.hpp"

#include <utility>

namespace pergola::server::internal {

EventLoop::EventLoop(const http::ErrorLog& error_log)
    : error_log_(error_log), work_(asio::make_work_guard(context_)) {}

EventLoop::~EventLoop() {
  Stop();
}

std::unique_ptr<Exchange> EventLoop::TakeExchange() {
  if (pool_.empty()) return std::make_unique<Exchange>(dates_, error_log_);
  std::unique_ptr<Exchange> exchange = std::move(pool_.back());
  pool_.pop_back();
  return exchange;
}

void EventLoop::GiveBack(std::unique_ptr<Exchange> exchange) {
  // An exchange that carried a large answer keeps a large output buffer: let it go.
  if (!exchange || pool_.size() >= kMaxPooled ||
      exchange->writer.body_bytes() > ReadBuffer::kKeptSize) {
    return;
  }
  exchange->parser.Reset();
  exchange->body.Reset();
  // Input still holding bytes is released as well, so every pooled exchange starts with an empty
  // buffer.
  if (exchange->input.capacity() > ReadBuffer::kKeptSize || !exchange->input.empty()) {
    exchange->input.Release();
  }
  pool_.push_back(std::move(exchange));
}

void EventLoop::Start() {
  thread_ = std::thread([this] { context_.run(); });
}

void EventLoop::Stop() {
  work_.reset();
  context_.stop();
  // Joining only a joinable thread lets the destructor call Stop again after an earlier Stop.
  if (thread_.joinable()) thread_.join();
}

}  // namespace pergola::server::internal
