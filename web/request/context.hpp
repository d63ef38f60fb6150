#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/brief_mutex.hpp"
#include "base/brief_shared_mutex.hpp"
#include "web/forms/request_form.hpp"
#include "web/request/route_params.hpp"

namespace pergola::http {
class ResponseWriter;
struct BodyCompression;
}  // namespace pergola::http

// The per-request objects of the framework: the request data, the response wrapper, the output
// and the request context that holds them, and the pool the contexts come from.
//
// Writing an answer. A handler uses its controller and the request context, one verb per act:
//
//   context().output().SetHeader(name, value)    sets a header field
//   context().response().GiveStatus(code)        gives the status; only the first one counts
//   WriteText(text)                              writes body text (controller or context)
//   context().output().WriteBody(body)           writes a whole body with its length
//   context().output().set_pending_status(code)  keeps a status for WriteBody or the road's end
//
// Giving a status and writing start the answer, and a started answer gets no auto-render.
// Below the handler's layer, the response wrapper remembers whether the answer started and which
// status it gave (the road reads both) and passes every write on to the server's
// http::ResponseWriter, which frames the answer for the wire (its own GiveStatus, header() and
// Write). Only code that frames its own answer, the static-file step, writes to that writer,
// through ResponseWrapper::AnswerDirectly.
namespace pergola::web {

// The request data: text values by key, filled during one request ("RouterPattern", then what
// the handler adds) and handed to the page template as its data. Every access takes the data's
// own reader/writer lock, so reads and writes from within the request stay consistent.
class RequestData {
 public:
  // Sets `key` to `value`, replacing an earlier value.
  void Set(std::string_view key, std::string_view value);
  // A copy of the value of `key`, or std::nullopt.
  std::optional<std::string> Get(std::string_view key) const;
  // The entries as pairs of key and value, in the order the keys were first set.
  using Entries = std::span<const std::pair<std::string, std::string>>;
  // Calls fn(entries) under the read lock and returns what it returns: views into the entries
  // stay valid until fn returns, and no one writes the data meanwhile. fn must not touch this
  // object.
  template <class Fn>
  decltype(auto) Read(Fn&& fn) const {
    std::shared_lock lock(mutex_);
    return fn(Entries(entries_.data(), size_));
  }
  // Calls fn(key, value) for every entry, in the order the keys were first set, under the read
  // lock; fn must not touch this object.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    Read([&fn](Entries entries) {
      for (const auto& [key, value] : entries) fn(std::string_view(key), std::string_view(value));
    });
  }
  std::size_t size() const;
  // Drops every entry, keeping the storage of small ones for the next request.
  void clear();

 private:
  // A value that grew larger than this is let go at clear(), so that a pooled context does not
  // keep the memory of its largest request.
  static constexpr std::size_t kKeptValueBytes = 1024;

  mutable base::BriefSharedMutex mutex_;
  // The first size_ entries are set; those after them keep their storage for the next request.
  std::vector<std::pair<std::string, std::string>> entries_;
  std::size_t size_ = 0;
};

// The response wrapper: passes the road's and the handlers' writes on to the server's writer of
// the current request and remembers whether the answer has started and which status it gave.
class ResponseWrapper {
 public:
  void Reset(http::ResponseWriter& writer);

  // The server's header map of this answer; fields set before the status is fixed are sent.
  http::HeaderMap& header();
  // Turns the started flag on, then passes the bytes on; false when the server refused them or
  // the connection failed. Even an empty write makes the server fix 200 when it has no status.
  bool Write(std::string_view bytes);
  // Gives `code` once: ignored, silently, when a status was already given through the wrapper;
  // otherwise the written status becomes `code`, the answer starts and the server gets it.
  void GiveStatus(int code, std::source_location caller = std::source_location::current());

  // Lets `answer`, code that frames its own answer (the static-file step), write straight to
  // the server's writer of the current request: answer(http::ResponseWriter&) returns true when
  // it answered. Its answer then counts as started, with the server's status as the written
  // status, unless the wrapper had started already (an error page given through it). Returns
  // what `answer` returned.
  template <class Answer>
  bool AnswerDirectly(Answer&& answer) {
    bool answered = answer(*writer_);
    if (answered && !started_) AdoptWriterStatus();
    return answered;
  }

  bool started() const { return started_; }
  // The status given through the wrapper; 0 when none was.
  int status() const { return status_; }

 private:
  friend class Output;

  // Turns the started flag on without writing: the body writer does so before its one write,
  // which an empty body skips.
  void MarkStarted() { started_ = true; }
  // The answer has started, and the server's status is the written status.
  void AdoptWriterStatus();

  http::ResponseWriter* writer_ = nullptr;
  bool started_ = false;
  int status_ = 0;
};

// The output: a status kept without writing anything, the compression flag, the header setter
// and the body writer.
class Output {
 public:
  void Reset(ResponseWrapper& response, const http::Request& request);

  // A status kept without writing anything, to give when the body is written or the road ends;
  // 0 for none.
  int pending_status() const { return pending_status_; }
  void set_pending_status(int status) { pending_status_ = status; }
  // The compression flag ("EnableGzip"): on while a compression policy is set. The policy must
  // outlive the request.
  bool compress() const { return compression_ != nullptr; }
  void set_compress(const http::BodyCompression* policy) { compression_ = policy; }

  // Sets the field named `name` (brought into canonical form) to this one value.
  void SetHeader(std::string_view name, std::string value);
  // Writes `body` as the whole answer body in one write, with its "Content-Length" stated first,
  // giving the pending status first when one is set. With the compression flag on, a body that
  // the policy and the request's "Accept-Encoding" allow goes out compressed, with
  // "Content-Encoding" and the compressed length. An empty body writes no byte. A failed write
  // is dropped.
  void WriteBody(std::string_view body);

 private:
  ResponseWrapper* response_ = nullptr;
  const http::Request* request_ = nullptr;
  int pending_status_ = 0;
  const http::BodyCompression* compression_ = nullptr;
};

// The request context: everything the framework keeps for one request. Taken from the pool and
// reset for each request, so nothing of one request is seen by the next; used by the one thread
// that serves the request.
class Context {
 public:
  // Makes the context serve `request`, answered through `writer`, its body read from `body`;
  // all three must outlive the request.
  void Reset(const http::Request& request, http::ResponseWriter& writer, http::BodyReader& body);

  const http::Request& request() const { return *request_; }
  http::BodyReader& body() const { return *body_; }
  ResponseWrapper& response() { return response_; }
  Output& output() { return output_; }
  RouteParams& params() { return params_; }
  RequestData& data() { return data_; }
  // The form values: the road builds them with the body for methods other than GET and HEAD;
  // for those two Value() builds them from the query at its first lookup.
  RequestForm& form() { return form_; }

  // The request value `name`: the route parameter of that name when it is set and not empty,
  // else the first form value of that name, else empty. The view lives until the request ends.
  std::string_view Value(std::string_view name);
  // Writes `text` through the wrapper; the outcome is dropped.
  void WriteText(std::string_view text) { response_.Write(text); }
  // The client address: the first entry of "X-Forwarded-For" when present and not empty (its
  // host part when it is host:port), else the host part of the peer address.
  std::string_view ClientAddress() const;

 private:
  const http::Request* request_ = nullptr;
  http::BodyReader* body_ = nullptr;
  ResponseWrapper response_;
  Output output_;
  RouteParams params_;
  RequestData data_;
  RequestForm form_;
};

// A pool of request contexts, so that their storage is reused instead of made for every
// request. Thread-safe.
class ContextPool {
 public:
  // A context held for one request; given back to the pool when the lease ends.
  class Lease {
   public:
    Lease(ContextPool& pool, std::unique_ptr<Context> context)
        : pool_(&pool), context_(std::move(context)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (context_ != nullptr) pool_->Give(std::move(context_));
    }
    Context& operator*() const { return *context_; }
    Context* operator->() const { return context_.get(); }

   private:
    ContextPool* pool_;
    std::unique_ptr<Context> context_;
  };

  // A pooled context when one is free, else a new one. Not reset: the caller resets it.
  Lease Take();

 private:
  void Give(std::unique_ptr<Context> context);

  base::BriefMutex mutex_;  // held for a push or a pop only
  std::vector<std::unique_ptr<Context>> free_;
};

}  // namespace pergola::web
