#pragma once

#include <cstddef>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/detail/bind_handler.hpp>
#include <asio/detail/epoll_reactor.hpp>
#include <asio/detail/fenced_block.hpp>
#include <asio/detail/handler_alloc_helpers.hpp>
#include <asio/detail/handler_work.hpp>
#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>

namespace pergola::server::internal {

static_assert(std::is_same_v<asio::detail::reactor, asio::detail::epoll_reactor>,
              "the armed readiness wait needs Asio's epoll reactor");

// A wait for readability through Asio's epoll reactor that never re-arms the socket.
//
// The reactor asks an operation to "perform" when it starts (when an edge came since the socket's
// last exhausting operation) and again on each readable edge; "done_and_exhausted" completes the
// wait and records that the edge is consumed, so the next wait queues without a system call
// until the kernel tells of new bytes. Shaped like Asio's own wait operation, whose handler
// ownership, work tracking and upcall it repeats.
template <typename Handler, typename IoExecutor>
class ArmedReadableOp : public asio::detail::reactor_op {
 public:
  ASIO_DEFINE_HANDLER_PTR(ArmedReadableOp);

  ArmedReadableOp(Handler& handler, const IoExecutor& io_ex)
      : reactor_op(std::error_code(), &ArmedReadableOp::Perform, &ArmedReadableOp::Complete),
        handler_(std::move(handler)),
        work_(handler_, io_ex) {}

 private:
  static status Perform(reactor_op*) { return done_and_exhausted; }

  static void Complete(void* owner, asio::detail::operation* base, const std::error_code&,
                       std::size_t) {
    auto* op = static_cast<ArmedReadableOp*>(base);
    ptr p = {std::addressof(op->handler_), op, op};
    asio::detail::handler_work<Handler, IoExecutor> work(std::move(op->work_));
    // The memory goes back before the upcall, and a sub-object of the handler may own it: the
    // handler moves out first.
    asio::detail::binder1<Handler, std::error_code> handler(op->handler_, op->ec_);
    p.h = std::addressof(handler.handler_);
    p.reset();
    if (owner != nullptr) {
      asio::detail::fenced_block fence(asio::detail::fenced_block::half);
      work.complete(handler, handler.handler_);
    }
  }

  Handler handler_;
  asio::detail::handler_work<Handler, IoExecutor> work_;
};

}  // namespace pergola::server::internal
