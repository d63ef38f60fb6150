#include "http/response_writer.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/ascii.hpp"
#include "http/internal/char_class.hpp"
#include "http/sniff.hpp"
#include "http/status.hpp"

namespace pergola::http {
namespace {

using namespace std::string_view_literals;

// RFC 9110 6.4.1: 1xx, 204 and 304 answers never carry content.
bool BodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

// Whether the comma-separated list `value` holds `token`, letter case ignored. Walks the list in
// place: it is looked at for every answer.
bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    if (base::EqualsIgnoreCase(base::Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void AppendNumber(std::uint64_t number, int base, std::string& out) {
  std::array<char, 24> digits;
  auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number, base).ptr;
  out.append(digits.data(), end);
}

// A line or a few lines of the head whose parts have known bounds (fixed names, sniffed types,
// numbers, the date), put together on the stack and handed on in one append: a head is made for
// every answer.
class HeadLines {
 public:
  // Room for the longest run this writer makes: the status line and its own fields ("Date",
  // "Content-Length", "Content-Type" with the longest sniffed type, "Connection",
  // "Transfer-Encoding") and the empty line.
  static constexpr std::size_t kCapacity = 320;

  HeadLines& operator<<(std::string_view text) {
    assert(text.size() <= static_cast<std::size_t>(buffer_ + kCapacity - end_));
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    return *this;
  }
  HeadLines& operator<<(std::uint64_t number) {
    assert(buffer_ + kCapacity - end_ >= 20);
    end_ = std::to_chars(end_, end_ + 20, number).ptr;
    return *this;
  }
  std::string_view view() const { return {buffer_, static_cast<std::size_t>(end_ - buffer_)}; }

 private:
  char buffer_[kCapacity];
  char* end_ = buffer_;
};

// A field value goes on one line: CR and LF become blanks (a value must not end the line and
// start another field), blanks and tabs at both ends go.
void AppendFieldValue(std::string_view value, std::string& out) {
  value = base::TrimBlanks(value);
  std::size_t start = out.size();
  out += value;
  // Values rarely hold either byte: memchr looks, and only a value that does is walked.
  if (value.empty() || (std::memchr(value.data(), '\r', value.size()) == nullptr &&
                        std::memchr(value.data(), '\n', value.size()) == nullptr)) {
    return;
  }
  for (auto at = out.begin() + static_cast<std::ptrdiff_t>(start); at != out.end(); ++at) {
    if (*at == '\r' || *at == '\n') *at = ' ';
  }
}

// A stated length is one value of decimal digits; anything else frames nothing and is dropped.
bool ParseLength(const std::vector<std::string>& values, std::uint64_t& length) {
  if (values.size() != 1 || values[0].empty() || values[0].size() > 19) return false;
  length = 0;
  for (char c : values[0]) {
    if (!base::IsDigit(c)) return false;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

void AppendTo(OutputQueue& queue, std::shared_ptr<const std::string> owner,
              std::string_view bytes) {
  if (owner) {
    queue.Append(std::move(owner), bytes);
  } else {
    queue.Append(bytes);
  }
}

}  // namespace

ResponseWriter::ResponseWriter(DateCache& dates, const ErrorLog& error_log)
    : dates_(dates), error_log_(error_log) {}

void ResponseWriter::Reset(const Request& request, OutputSink* sink) {
  request_ = &request;
  sink_ = sink;
  const std::vector<std::string>* asked = request.headers.Values("Connection");
  asked_connection_ = asked != nullptr ? std::string_view(asked->front()) : std::string_view();
  header_.clear();
  snapshot_.clear();
  known_ = {};
  status_ = 0;
  is_head_ = request.method == "HEAD";
  header_sent_ = chunked_ = close_requested_ = keep_alive_ = failed_ = false;
  has_declared_length_ = handler_chunked_ = false;
  declared_length_ = body_bytes_ = 0;
  flush_mark_ = kHighWaterBytes;
  buffer_.Clear();
  out_.Clear();
}

void ResponseWriter::GiveStatus(int status, std::source_location caller) {
  if (status_ != 0 || status < 100 || status > 999) {
    std::string line = status_ != 0 ? "superfluous status " : "invalid status ";
    AppendNumber(static_cast<std::uint64_t>(status < 0 ? -status : status), 10, line);
    line += " given by ";
    line += caller.function_name();
    line += " (";
    line += BaseName(caller.file_name());
    line += ':';
    AppendNumber(caller.line(), 10, line);
    line += ')';
    if (error_log_) error_log_(line);
    return;
  }
  Fix(status);
}

void ResponseWriter::GiveDefaultStatus() {
  if (status_ == 0) Fix(200);
}

void ResponseWriter::Fix(int status) {
  status_ = status;
  known_ = {};
  // The status is fixed once per answer, so the snapshot is still empty from Reset(): an answer
  // without fields of its own has nothing to copy or to look at.
  if (header_.empty()) return;
  snapshot_ = header_;
  FrameHandlerFields();
}

void ResponseWriter::FrameHandlerFields() {
  // The snapshot's names are canonical, so an exact comparison finds what a lookup would.
  bool has_transfer_encoding = false;
  const std::vector<std::string>* length = nullptr;
  for (const HeaderMap::Field& field : snapshot_.fields()) {
    if (field.name == "Transfer-Encoding"sv) has_transfer_encoding = true;
    if (field.name == "Content-Length"sv) length = &field.values;
  }
  if (!BodyAllowed(status_)) {
    snapshot_.Remove("Content-Length");
    snapshot_.Remove("Transfer-Encoding");
    if (status_ == 304) snapshot_.Remove("Content-Type");
  } else if (has_transfer_encoding) {
    // A handler's Transfer-Encoding means "no length": the writer frames the body itself and
    // sends its own field, so the two can never disagree.
    handler_chunked_ = true;
    snapshot_.Remove("Transfer-Encoding");
    snapshot_.Remove("Content-Length");
  } else if (length != nullptr) {
    has_declared_length_ = ParseLength(*length, declared_length_);
    if (!has_declared_length_) snapshot_.Remove("Content-Length");
  }
  for (const HeaderMap::Field& field : snapshot_.fields()) {
    if (field.name == "Content-Type"sv) known_.content_type = true;
    if (field.name == "Date"sv) known_.date = true;
    if (field.name == "Connection"sv) known_.connection = &field.values.front();
  }
}

bool ResponseWriter::AcceptBody(std::size_t size) {
  if (failed_) return false;
  GiveDefaultStatus();
  if (!BodyAllowed(status_)) return false;
  // Bytes past a stated length would be read as the start of the next answer.
  if (has_declared_length_ && !is_head_ && body_bytes_ + size > declared_length_) return false;
  body_bytes_ += size;
  return true;
}

bool ResponseWriter::Write(std::string_view bytes) { return WriteBody(nullptr, bytes); }

bool ResponseWriter::Write(std::shared_ptr<const std::string> owner, std::string_view bytes) {
  return WriteBody(std::move(owner), bytes);
}

bool ResponseWriter::WriteBody(std::shared_ptr<const std::string> owner, std::string_view bytes) {
  if (!AcceptBody(bytes.size())) return false;
  if (!header_sent_) {
    if (buffer_.size() + bytes.size() <= kBufferSize) {
      AppendTo(buffer_, std::move(owner), bytes);
      return true;
    }
    SendHeader(bytes, false);
  }
  EmitBody(std::move(owner), bytes);
  MaybeFlushEarly();
  return !failed_;
}

void ResponseWriter::EmitBody(std::shared_ptr<const std::string> owner, std::string_view bytes) {
  if (is_head_ || bytes.empty()) return;
  auto append = [&](OutputQueue& queue) { AppendTo(queue, std::move(owner), bytes); };
  if (!chunked_) {
    append(out_);
    return;
  }
  // Small writes gather into one chunk of up to kBufferSize; a large one is a chunk of its own.
  if (buffer_.size() + bytes.size() <= kBufferSize) {
    append(buffer_);
    return;
  }
  FlushChunk();
  if (bytes.size() < kBufferSize) {
    append(buffer_);
    return;
  }
  scratch_.clear();
  AppendNumber(bytes.size(), 16, scratch_);
  scratch_ += "\r\n";
  out_.Append(scratch_);
  append(out_);
  out_.Append("\r\n");
}

void ResponseWriter::FlushChunk() {
  if (buffer_.empty()) return;
  scratch_.clear();
  AppendNumber(buffer_.size(), 16, scratch_);
  scratch_ += "\r\n";
  out_.Append(scratch_);
  out_.TakeFrom(buffer_);
  out_.Append("\r\n");
}

void ResponseWriter::MaybeFlushEarly() {
  if (sink_ == nullptr || failed_ || out_.owned_size() <= flush_mark_) return;
  if (!sink_->FlushWithoutWaiting(out_)) {
    failed_ = true;
    out_.Clear();
    return;
  }
  // A client that reads slowly is not asked again on every write.
  flush_mark_ = out_.owned_size() + kHighWaterBytes;
}

bool ResponseWriter::FinalHasLength() const {
  if (has_declared_length_) return true;
  return BodyAllowed(status_) && !handler_chunked_ && (!is_head_ || body_bytes_ > 0);
}

bool ResponseWriter::KeepsAlive(bool has_length) const {
  if (failed_) return false;
  if (known_.connection != nullptr && HasToken(*known_.connection, "close")) return false;
  if (request_->version == Version{1, 0}) {
    return HasToken(asked_connection_, "keep-alive") &&
           (has_length || is_head_ || !BodyAllowed(status_));
  }
  return !HasToken(asked_connection_, "close");
}

bool ResponseWriter::WouldKeepAlive() const {
  return header_sent_ ? keep_alive_ : KeepsAlive(FinalHasLength());
}

void ResponseWriter::Finish() {
  GiveDefaultStatus();
  if (!header_sent_) SendHeader({}, true);
  if (chunked_) {
    FlushChunk();
    out_.Append("0\r\n\r\n");
  }
  // A body shorter than its stated length leaves the client waiting for bytes that never come;
  // only closing the connection ends the answer.
  if (has_declared_length_ && !is_head_ && body_bytes_ < declared_length_) keep_alive_ = false;
  if (failed_) keep_alive_ = false;
}

std::string_view ResponseWriter::SniffInput(std::string_view more, char* gather) const {
  std::string_view first = more;
  if (more.empty() && buffer_.piece_count() == 1) {
    first = buffer_.front();
  } else if (!buffer_.empty()) {
    std::size_t size = 0;
    buffer_.ForEachPiece([&](std::string_view piece) {
      std::size_t take = std::min(piece.size(), kSniffBytes - size);
      std::copy_n(piece.data(), take, gather + size);
      size += take;
    });
    std::size_t take = std::min(more.size(), kSniffBytes - size);
    std::copy_n(more.data(), take, gather + size);
    first = std::string_view(gather, size + take);
  }
  return first.substr(0, kSniffBytes);
}

void ResponseWriter::AppendFields(std::string& out) {
  order_.clear();
  for (const HeaderMap::Field& field : snapshot_.fields()) {
    // A name that is not a token could smuggle a line break or a colon onto the wire.
    if (internal::IsToken(field.name)) order_.push_back(&field);
  }
  // Names are tokens, never empty; most differ in their first byte, which decides at once.
  std::sort(order_.begin(), order_.end(), [](const HeaderMap::Field* a, const HeaderMap::Field* b) {
    if (a->name.front() != b->name.front()) {
      return static_cast<unsigned char>(a->name.front()) <
             static_cast<unsigned char>(b->name.front());
    }
    return a->name < b->name;
  });
  for (const HeaderMap::Field* field : order_) {
    for (const std::string& value : field->values) {
      out += field->name;
      out += ": ";
      AppendFieldValue(value, out);
      out += "\r\n";
    }
  }
}

void ResponseWriter::SendHeader(std::string_view more, bool final) {
  header_sent_ = true;
  const bool body_allowed = BodyAllowed(status_);
  const bool is_http10 = request_->version == Version{1, 0};
  const bool add_length = final && !has_declared_length_ && FinalHasLength();
  const bool has_length = has_declared_length_ || add_length;
  chunked_ = body_allowed && !is_head_ && !has_length && !is_http10;
  const bool would_keep = KeepsAlive(has_length);
  keep_alive_ = would_keep && !close_requested_;

  std::string_view content_type;
  if (body_allowed && !handler_chunked_ && !known_.content_type &&
      buffer_.size() + more.size() > 0) {
    std::array<char, kSniffBytes> gather;
    content_type = SniffContentType(SniffInput(more, gather.data()));
  }
  std::string_view connection;
  if (known_.connection == nullptr) {
    if (is_http10) {
      if (would_keep) connection = keep_alive_ ? "keep-alive" : "close";
    } else if (!keep_alive_) {
      connection = "close";
    }
  }

  // The status code has three digits (GiveStatus takes no other), the reason phrase at most 31
  // bytes.
  HeadLines status_line;
  status_line << (is_http10 ? "HTTP/1.0 " : "HTTP/1.1 ") << static_cast<std::uint64_t>(status_)
              << " " << ReasonPhrase(status_) << "\r\n";
  // Without fields of the handler's, the whole head is put together on the stack.
  HeadLines own_lines;
  HeadLines& own = snapshot_.empty() ? status_line : own_lines;
  if (!known_.date) own << "Date: " << dates_.Now() << "\r\n";
  if (add_length) own << "Content-Length: " << body_bytes_ << "\r\n";
  if (!content_type.empty()) own << "Content-Type: " << content_type << "\r\n";
  if (!connection.empty()) own << "Connection: " << connection << "\r\n";
  if (chunked_) own << "Transfer-Encoding: chunked\r\n";
  own << "\r\n";
  if (snapshot_.empty()) {
    out_.Append(status_line.view());
  } else {
    std::string& head = scratch_;
    head.assign(status_line.view());
    AppendFields(head);
    head += own.view();
    out_.Append(head);
  }

  // A chunked body keeps the buffer as its first chunk; otherwise the buffered bytes follow the
  // header as they are, or go nowhere when the answer has no body.
  if (chunked_) return;
  if (is_head_ || !body_allowed) {
    buffer_.Clear();
  } else {
    out_.TakeFrom(buffer_);
  }
}

}  // namespace pergola::http
