/*
 * Implements the per-request objects. RequestData keeps text values under its own lock.
 * ResponseWrapper records the started flag and given status in front of the server's writer.
 * Output adds headers, a pending status and the one-shot, optionally compressed, body write, all
 * through that wrapper. Context resets all of them together for each request. ContextPool hands
 * contexts out as leases, and the caller must call Reset before use.
 */
#include "web/request/context.hpp"

#include "http/compression.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace pergola::web {
namespace {

// The host of "host:port" or "[v6]:port"; `address` unchanged when it has no such form (no
// port, or a bare IPv6 address with its many colons).
std::string_view HostPart(std::string_view address) {
  // Bracketed form: "[::1]:8080" gives "::1". "[::1]" with no port, or with anything but ':' after
  // ']', is returned unchanged, brackets included.
  if (!address.empty() && address.front() == '[') {
    std::size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() ||
        address[close + 1] != ':') {
      return address;
    }
    return address.substr(1, close - 1);
  }
  // Splits at the last colon. If the host part still holds ':', '[' or ']', the text is a bare
  // IPv6 address such as "::1" and is returned whole; "host:443" gives "host".
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return address;
  std::string_view host = address.substr(0, colon);
  for (char c : host) {
    if (c == ':' || c == '[' || c == ']') return address;
  }
  return host;
}

}  // namespace

void RequestData::Set(std::string_view key, std::string_view value) {
  std::unique_lock lock(mutex_);
  // Searches only the set entries. A repeated key gets the new value in its old position, which
  // keeps the first-set order that Read and ForEach report.
  for (std::size_t i = 0; i < size_; ++i) {
    if (entries_[i].first == key) {
      entries_[i].second.assign(value);
      return;
    }
  }
  // Reuses a slot left past size_ by clear(), with its string storage. A slot is appended only
  // when every slot is in use.
  if (size_ == entries_.size()) entries_.emplace_back();
  entries_[size_].first.assign(key);
  entries_[size_].second.assign(value);
  ++size_;
}

std::optional<std::string> RequestData::Get(std::string_view key) const {
  std::shared_lock lock(mutex_);
  for (std::size_t i = 0; i < size_; ++i) {
    // Returns a copy, so the value stays valid after the read lock is released.
    if (entries_[i].first == key) return entries_[i].second;
  }
  return std::nullopt;
}

std::size_t RequestData::size() const {
  std::shared_lock lock(mutex_);
  return size_;
}

void RequestData::clear() {
  std::unique_lock lock(mutex_);
  for (std::size_t i = 0; i < size_; ++i) {
    // Keys are kept. Values whose capacity exceeds kKeptValueBytes are replaced by fresh empty
    // strings so their memory is released.
    if (entries_[i].second.capacity() > kKeptValueBytes) entries_[i].second = std::string();
  }
  size_ = 0;
}

void ResponseWrapper::Reset(http::ResponseWriter& writer) {
  writer_ = &writer;
  started_ = false;
  status_ = 0;
}

http::HeaderMap& ResponseWrapper::header() {
  return writer_->header();
}

bool ResponseWrapper::Write(std::string_view bytes) {
  // The flag is set before the write, so a refused or failed write still counts as a started
  // answer.
  started_ = true;
  return writer_->Write(bytes);
}

void ResponseWrapper::AdoptWriterStatus() {
  started_ = true;
  status_ = writer_->status();
}

void ResponseWrapper::GiveStatus(int code, std::source_location caller) {
  // Also ignores calls after AnswerDirectly has adopted a non-zero server status.
  if (status_ > 0) return;
  status_ = code;
  started_ = true;
  writer_->GiveStatus(code, caller);
}

void Output::Reset(ResponseWrapper& response, const http::Request& request) {
  response_ = &response;
  request_ = &request;
  pending_status_ = 0;
  compression_ = nullptr;
}

void Output::SetHeader(std::string_view name, std::string value) {
  response_->header().Set(name, std::move(value));
}

void Output::WriteBody(std::string_view body) {
  // Holds the compressed bytes so that `body` can keep viewing them until the write below.
  std::optional<std::string> compressed;
  if (compression_ != nullptr) {
    http::ContentEncoding encoding =
        compression_->Choose(request_->method, request_->headers, body.size());
    if (encoding != http::ContentEncoding::kIdentity) {
      base::Result<std::string> packed = http::Compress(body, encoding, compression_->level);
      // A body that cannot be compressed goes out as it is.
      if (packed.ok()) {
        compressed = std::move(packed).value();
        SetHeader("Content-Encoding", std::string(http::ContentEncodingName(encoding)));
        body = *compressed;
      }
    }
  }
  // Set after compression, so the stated length is that of the bytes actually sent.
  response_->header().SetContentLength(body.size());
  // Without a pending status, only the started flag is set. A pending one goes through the
  // wrapper, which ignores it if a status was already given. Either way it is cleared, so the
  // road's end does not give it again.
  if (pending_status_ == 0) {
    response_->MarkStarted();
  } else {
    response_->GiveStatus(pending_status_);
    pending_status_ = 0;
  }
  if (!body.empty()) response_->Write(body);
}

void Context::Reset(const http::Request& request, http::ResponseWriter& writer,
                    http::BodyReader& body) {
  request_ = &request;
  body_ = &body;
  response_.Reset(writer);
  output_.Reset(response_, request);
  params_.clear();
  data_.clear();
  form_.Reset();
}

std::string_view Context::Value(std::string_view name) {
  std::string_view param = params_.Get(name);
  // An empty route parameter counts as unset and falls through to the form values.
  if (!param.empty()) return param;
  if (!form_.built()) form_.BuildFromQuery(*request_);
  return form_.values().First(name);
}

std::string_view Context::ClientAddress() const {
  const std::vector<std::string>* forwarded = request_->headers.Values("X-Forwarded-For");
  if (forwarded != nullptr && !forwarded->empty()) {
    std::string_view first = forwarded->front();
    // Only the first field value is read, up to its first comma, with no trimming: "host:4000,
    // proxy" gives "host" after HostPart.
    first = first.substr(0, first.find(','));
    // An empty first entry, as in ",x", falls back to the peer address. The returned view points
    // into the request and lives as long as it does.
    if (!first.empty()) return HostPart(first);
  }
  return HostPart(request_->remote_address);
}

ContextPool::Lease ContextPool::Take() {
  std::unique_ptr<Context> context;
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      context = std::move(free_.back());
      free_.pop_back();
    }
  }
  // The new context is made outside the lock, so the lock covers only the pop. The most recently
  // returned context is reused first.
  if (context == nullptr) context = std::make_unique<Context>();
  return Lease(*this, std::move(context));
}

void ContextPool::Give(std::unique_ptr<Context> context) {
  // The request has ended: its temporary upload files go now, not when the context is reused.
  if (context->form().built()) context->form().Reset();
  std::lock_guard lock(mutex_);
  free_.push_back(std::move(context));
}

}  // namespace pergola::web
