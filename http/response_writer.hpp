#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "http/header_map.hpp"
#include "http/output_date_cache.hpp"
#include "http/output_queue.hpp"
#include "http/request.hpp"

namespace pergola::http {

// The server error log: one message per call, without a line end.
using ErrorLog = std::function<void(std::string_view)>;

// Where a writer sends its queued bytes when a handler streams more than kHighWaterBytes before
// returning. Implemented by the server over the connection's socket.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes as much of `queue` as the connection takes at once and consumes it; what does not fit
  // stays queued. It never waits: the handler runs on a thread that serves other connections
  // too, and a client that does not read must not hold them. Returns false when the connection
  // failed; the queue's contents are then undefined.
  virtual bool FlushWithoutWaiting(OutputQueue& queue) = 0;
};

// Frames one answer at a time on an HTTP/1.x connection, with no socket of its own: the handler
// side sets header fields, gives a status and writes body bytes; the server side then settles the
// request, calls Finish() and writes output() to the socket.
//
// What reaches the wire:
//  - The status is the first one given, or 200 from the first write. The fields sent are those of
//    header() when the status is fixed; later changes to header() are not sent.
//  - Body bytes collect in a kBufferSize buffer. When the handler returns with the whole body in
//    the buffer, it leaves with a "Content-Length" (and a sniffed "Content-Type" when none is
//    set). A write that overflows the buffer sends the header at once, without a length unless
//    the handler set one: chunked for HTTP/1.1, closed by end of connection for HTTP/1.0.
//  - HEAD answers and 1xx, 204 and 304 carry no body; writes after 1xx, 204 and 304 are refused.
//  - The status line, then the handler's fields sorted by name, "Date", "Content-Length",
//    "Content-Type", "Connection", "Transfer-Encoding".
//
//   writer.Reset(request, sink);
//   handler.Serve(request, writer, body);
//   writer.GiveDefaultStatus();    // 200 when the handler gave none
//   ...settle an unread request body: RequestClose() when the connection must close...
//   writer.Finish();
//   ...write writer.output(); keep the connection when writer.keep_alive()...
//
// Not thread-safe: a writer serves one connection's answers on that connection's loop. Reusable
// through Reset(), which keeps its buffers' capacity.
class ResponseWriter {
 public:
  static constexpr std::size_t kBufferSize = 2048;
  // Owned bytes queued during the handler beyond which the writer flushes through its sink; when
  // the connection takes less than that, the next try waits until as much again is queued.
  static constexpr std::size_t kHighWaterBytes = 256 * 1024;

  // `dates` and `error_log` must outlive the writer.
  ResponseWriter(DateCache& dates, const ErrorLog& error_log);

  // Starts the answer to `request`, which must stay alive and unchanged until Finish(). `sink`
  // (may be null: no early flush) receives the queue past the high-water mark.
  void Reset(const Request& request, OutputSink* sink);

  // The answer's header field map; fields set after the status is fixed are not sent.
  HeaderMap& header() { return header_; }

  // Gives the status (100 to 999), which fixes it: the first status given, or the 200 of the
  // first write, is the answer's. A later call is a superfluous status: ignored, and one line on
  // the server error log naming the routine, the base name of its source file and its line (from
  // `caller`). A code outside 100 to 999 cannot go on a status line: it is ignored with a line on
  // the error log.
  void GiveStatus(int status, std::source_location caller = std::source_location::current());

  // Appends body bytes (copied); fixes 200 first when no status is fixed. Returns false when the
  // write is refused (status without body: 1xx, 204, 304; bytes beyond a "Content-Length" the
  // handler set) or the connection has failed. Bytes written for a HEAD request are counted for
  // the length and the sniffed type but never sent.
  bool Write(std::string_view bytes);
  // The same for bytes owned by `owner` (a cached static file), queued by reference, never
  // copied. `bytes` must lie inside storage that `owner` keeps alive; a null owner copies them.
  bool Write(std::shared_ptr<const std::string> owner, std::string_view bytes);

  bool status_fixed() const { return status_ != 0; }
  int status() const { return status_; }  // 0 until fixed

  // --- The server's side. ---

  // True once the header went out into output() (a write overflowed the buffer during the
  // handler, or Finish() ran).
  bool header_sent() const { return header_sent_; }
  // Body bytes the handler wrote (also for HEAD, where none are sent).
  std::uint64_t body_bytes() const { return body_bytes_; }
  // Gives 200 when the handler returned without a status.
  void GiveDefaultStatus();
  // Whether the connection would stay open if the answer were finished now; the server settles
  // an unread request body only then.
  bool WouldKeepAlive() const;
  // Makes the answer close the connection: it carries "Connection: close" when its header has
  // not gone out yet.
  void RequestClose() { close_requested_ = true; }
  // Sends the header if it has not gone out, the buffered body and the end of a chunked body.
  void Finish();
  // After Finish(): whether the connection may carry another request.
  bool keep_alive() const { return keep_alive_; }
  // The bytes to write for this answer. Finish() completes it.
  OutputQueue& output() { return out_; }
  // Marks the connection as failed: later writes are refused.
  void MarkFailed() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  bool AcceptBody(std::size_t size);
  // Both writes; a null owner copies the bytes.
  bool WriteBody(std::shared_ptr<const std::string> owner, std::string_view bytes);
  void Fix(int status);
  // Applies the framing rules to the fields the handler set and notes those SendHeader needs.
  void FrameHandlerFields();
  // Puts the header into out_. `more` is the write that overflowed the buffer (its bytes leave
  // with the header); `final` when the handler has returned, so the length is known.
  void SendHeader(std::string_view more, bool final);
  void AppendFields(std::string& out);
  // The first bytes of the body for content sniffing, gathered into `gather` when they span
  // pieces.
  std::string_view SniffInput(std::string_view more, char* gather) const;
  // Body bytes after the header went out: framed into out_ (null owner: copied).
  void EmitBody(std::shared_ptr<const std::string> owner, std::string_view bytes);
  void FlushChunk();
  void MaybeFlushEarly();
  // Whether the answer will have a length when its header goes out after the handler returned.
  bool FinalHasLength() const;
  // The "Connection" rules for the request and the fixed status, before an unread request body
  // is looked at.
  bool KeepsAlive(bool has_length) const;

  DateCache& dates_;
  const ErrorLog& error_log_;
  const Request* request_ = nullptr;
  OutputSink* sink_ = nullptr;

  // Fields of the snapshot that decide the framing, noted when the status is fixed.
  struct KnownFields {
    bool content_type = false;
    bool date = false;
    const std::string* connection = nullptr;  // the first value of "Connection", if set
  };

  HeaderMap header_;    // the handler's map
  HeaderMap snapshot_;  // what was in it when the status was fixed
  KnownFields known_;
  std::string_view asked_connection_;  // the request's first "Connection" value
  int status_ = 0;
  bool is_head_ = false;
  bool header_sent_ = false;
  bool chunked_ = false;
  bool close_requested_ = false;
  bool keep_alive_ = false;
  bool failed_ = false;
  bool has_declared_length_ = false;  // the handler stated a valid "Content-Length"
  bool handler_chunked_ = false;      // the handler set "Transfer-Encoding"
  std::uint64_t declared_length_ = 0;
  std::uint64_t body_bytes_ = 0;
  std::size_t flush_mark_ = kHighWaterBytes;  // owned bytes queued that start the next flush

  OutputQueue buffer_;  // body bytes not yet framed: up to kBufferSize
  OutputQueue out_;     // framed bytes for the wire
  std::string scratch_;
  std::vector<const HeaderMap::Field*> order_;  // the snapshot's fields sorted by name
};

}  // namespace pergola::http
