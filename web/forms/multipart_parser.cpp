#include "web/forms/multipart_parser.hpp"

#include "base/ascii.hpp"

namespace pergola::web {
namespace {

// RFC 2046 5.1.1 allows transport padding (blanks) after a delimiter; more than this many
// blanks is taken as data, so that the bytes held while deciding stay bounded.
constexpr std::size_t kMaxPaddingBytes = 256;

using base::IsBlank;
using base::TrimBlanks;

// RFC 5322 2.2: a field name is printable ASCII except ":".
bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == ':') return false;
  }
  return true;
}

}  // namespace

MultipartParser::MultipartParser(std::string_view boundary, MultipartHandler& handler)
    : delimiter_("\r\n--" + std::string(boundary)), handler_(handler) {}

base::Status MultipartParser::Feed(std::string_view data) {
  if (state_ == State::kFailed) return error_;
  if (state_ == State::kDone) return {};
  pending_.append(data);
  base::Status status = Run();
  if (!status.ok()) {
    state_ = State::kFailed;
    error_ = status;
    pending_.clear();
  }
  return status;
}

base::Status MultipartParser::Run() {
  std::size_t pos = 0;
  bool need_more = false;
  while (!need_more && state_ != State::kDone) {
    base::Status status =
        state_ == State::kHeaders ? RunHeaders(pos, need_more) : RunText(pos, need_more);
    if (!status.ok()) return status;
  }
  if (state_ == State::kDone) {
    pending_.clear();
  } else {
    pending_.erase(0, pos);
  }
  return {};
}

// The preamble or a part's body, up to the next delimiter.
base::Status MultipartParser::RunText(std::size_t& pos, bool& need_more) {
  Delimiter found;
  Scan scan = FindDelimiter(pos, found);
  if (body_start_ && !ResolveBodyStart(pos, scan, found)) {
    need_more = true;
    return {};
  }
  if (scan != Scan::kFound) {
    // What stands before a possible delimiter is data; without one in sight, the last bytes
    // may still begin a delimiter that the next piece completes.
    std::size_t keep = delimiter_.size() - 1;
    std::size_t to = scan == Scan::kNeedMore        ? found.start
                     : pending_.size() > pos + keep ? pending_.size() - keep
                                                    : pos;
    base::Status status = EmitData(pos, to);
    pos = to;
    need_more = true;
    return status;
  }
  base::Status status = EmitData(pos, found.start);
  if (status.ok() && state_ == State::kBody) status = handler_.OnPartEnd();
  if (!status.ok()) return status;
  pos = found.end;
  state_ = found.closing ? State::kDone : State::kHeaders;
  fields_.clear();
  return {};
}

// RFC 2046 5.1.1: a part's body, with the CRLF before it, is optional, so the CRLF that ended
// the headers belongs to the body only when no delimiter begins with it.
bool MultipartParser::ResolveBodyStart(std::size_t& pos, Scan& scan, Delimiter& found) {
  bool at_start = scan != Scan::kNone && found.start == pos;
  std::size_t have = pending_.size() - pos;
  bool may_start =
      have < delimiter_.size() && pending_.compare(pos, have, delimiter_, 0, have) == 0;
  if ((at_start && scan == Scan::kNeedMore) || (!at_start && may_start)) return false;
  if (!at_start) {
    pos += 2;
    scan = FindDelimiter(pos, found);
  }
  body_start_ = false;
  return true;
}

MultipartParser::Scan MultipartParser::FindDelimiter(std::size_t from, Delimiter& found) const {
  const std::size_t size = pending_.size();
  for (std::size_t at = pending_.find(delimiter_, from); at != std::string::npos;
       at = pending_.find(delimiter_, at + 1)) {
    found.start = at;
    std::size_t next = at + delimiter_.size();
    if (next + 1 >= size) return Scan::kNeedMore;  // two bytes decide either form
    if (pending_[next] == '-') {
      if (pending_[next + 1] != '-') continue;
      found.end = next + 2;
      found.closing = true;
      return Scan::kFound;
    }
    std::size_t eol = next;
    while (eol < size && IsBlank(pending_[eol]) && eol - next <= kMaxPaddingBytes) ++eol;
    if (eol - next > kMaxPaddingBytes) continue;
    if (eol + 1 >= size) return Scan::kNeedMore;
    if (pending_[eol] != '\r' || pending_[eol + 1] != '\n') continue;
    found.end = eol + 2;
    found.closing = false;
    return Scan::kFound;
  }
  return Scan::kNone;
}

base::Status MultipartParser::RunHeaders(std::size_t& pos, bool& need_more) {
  std::size_t eol = pending_.find("\r\n", pos);
  if (eol == std::string::npos) {
    need_more = true;
    // An unfinished line still counts, so a header without a line end cannot grow unbounded.
    if (header_bytes_ + (pending_.size() - pos) > kMaxMultipartHeaderBytes) {
      return base::Status::Error("multipart part headers too large");
    }
    return {};
  }
  std::string_view line(pending_.data() + pos, eol - pos);
  pos = eol + 2;
  base::Status status = ChargeHeaderBytes(line.size() + 2);
  if (!status.ok()) return status;
  if (!line.empty()) return AddHeaderLine(line);
  status = ChargeHeaderBytes(kMultipartPartOverheadBytes);
  if (!status.ok()) return status;
  http::HeaderMap headers;
  for (auto& [name, value] : fields_) headers.Add(name, std::move(value));
  fields_.clear();
  // The empty line's CRLF stays: it is the delimiter's own CRLF when the part has no body.
  pos -= 2;
  body_start_ = true;
  state_ = State::kBody;
  return handler_.OnPartBegin(std::move(headers));
}

base::Status MultipartParser::AddHeaderLine(std::string_view line) {
  // The line ends at the first CRLF, so a CR or LF left in it stands alone: no line end.
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return base::Status::Error("malformed multipart header line");
  }
  if (IsBlank(line.front())) {
    // A folded line continues the previous field (RFC 5322 2.2.3).
    if (fields_.empty()) return base::Status::Error("multipart header continues nothing");
    std::string& value = fields_.back().second;
    std::string_view more = TrimBlanks(line);
    if (!value.empty() && !more.empty()) value.push_back(' ');
    value += more;
    return {};
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !IsFieldName(line.substr(0, colon))) {
    return base::Status::Error("malformed multipart header line");
  }
  fields_.emplace_back(std::string(line.substr(0, colon)),
                       std::string(TrimBlanks(line.substr(colon + 1))));
  return {};
}

// Hands a part's bytes to the handler; the preamble's are dropped.
base::Status MultipartParser::EmitData(std::size_t from, std::size_t to) {
  if (state_ != State::kBody || to <= from) return {};
  return handler_.OnPartData(std::string_view(pending_).substr(from, to - from));
}

base::Status MultipartParser::ChargeHeaderBytes(std::size_t bytes) {
  header_bytes_ += bytes;
  if (header_bytes_ > kMaxMultipartHeaderBytes) {
    return base::Status::Error("multipart part headers too large");
  }
  return {};
}

}  // namespace pergola::web
