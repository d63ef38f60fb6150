#pragma once

#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/basic_stream_socket.hpp>
#include <asio/basic_waitable_timer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#if PERGOLA_ARMED_READINESS
#include "server/internal/armed_readable_op.hpp"
#endif

namespace pergola::server::internal {

// The loop's own executor instead of Asio's type-erased default: the socket, the timer, their
// pending operations and the coroutines that wait on them are smaller and cheaper to resume.
using LoopExecutor = asio::io_context::executor_type;
using Timer =
    asio::basic_waitable_timer<std::chrono::steady_clock,
                               asio::wait_traits<std::chrono::steady_clock>, LoopExecutor>;

// A connection's socket, with the one wait that every keep-alive request goes through: the wait
// for the next bytes to read.
//
// Asio's own readiness wait re-arms the socket in the kernel (one epoll_ctl) each time it starts,
// a system call of its own per request. Asio's epoll reactor already keeps every socket
// registered, edge-triggered, from its opening to its closing, and notes for each socket
// whether an edge came that no operation has consumed yet; with PERGOLA_ARMED_READINESS the
// wait asks that note instead, so it starts without a system call. Either way the wait may end
// with nothing to read (the caller reads and waits again), and ends with operation_aborted when
// the socket is closed, which is how a connection ends its waits (the armed wait does not take
// per-operation cancellation).
//
// An edge is only told again when new bytes arrive: a caller may wait only after a read found
// nothing (would_block) or took less than it had room for.
class Socket : public asio::basic_stream_socket<asio::ip::tcp, LoopExecutor> {
 public:
  explicit Socket(asio::io_context& context)
      : basic_stream_socket(context)
#if PERGOLA_ARMED_READINESS
        ,
        reactor_(&asio::use_service<asio::detail::epoll_reactor>(context))
#endif
  {
  }

  template <typename Token>
  auto AsyncWaitReadable(Token&& token) {
#if PERGOLA_ARMED_READINESS
    return asio::async_initiate<Token, void(std::error_code)>(
        [this](auto handler) { StartArmedWait(std::move(handler)); }, token);
#else
    return async_wait(wait_read, std::forward<Token>(token));
#endif
  }

#if PERGOLA_ARMED_READINESS
 private:
  template <typename Handler>
  void StartArmedWait(Handler handler) {
    using Op = ArmedReadableOp<Handler, LoopExecutor>;
    typename Op::ptr op = {std::addressof(handler), Op::ptr::allocate(handler), nullptr};
    op.p = new (op.v) Op(handler, impl_.get_executor());
    auto& impl = impl_.get_implementation();
    reactor_->start_op(asio::detail::epoll_reactor::read_op, impl.socket_, impl.reactor_data_, op.p,
                     false, true);
    op.v = op.p = nullptr;
  }

  // Looked up once: finding a service takes the io_context's registry lock.
  asio::detail::epoll_reactor* reactor_;
#endif
};

}  // namespace pergola::server::internal
