#include "http/chunked_decoder.hpp"

#include <algorithm>
#include <cstring>

#include "base/ascii.hpp"
#include "http/internal/char_class.hpp"

namespace pergola::http {
namespace {

// Bytes allowed inside an extension or a trailer line are those of a field value, so a stray
// CR, LF or NUL is caught instead of skipped.
bool IsLineByte(char c) { return internal::IsFieldValueChar(c); }

}  // namespace

ChunkedDecoder::Step ChunkedDecoder::Decode(std::string_view in, char* out, std::size_t out_size) {
  if (state_ == State::kDone) return {ParseStatus::kDone, 0, 0};
  if (state_ == State::kFailed) return {ParseStatus::kBadRequest, 0, 0, failure_};
  std::size_t used = 0;
  std::size_t produced = 0;
  while (used < in.size()) {
    if (state_ == State::kData) {
      if (produced == out_size) break;
      std::uint64_t available = std::min<std::uint64_t>(remaining_, in.size() - used);
      std::size_t n = std::min(static_cast<std::size_t>(available), out_size - produced);
      std::memcpy(out + produced, in.data() + used, n);
      used += n;
      produced += n;
      remaining_ -= n;
      if (remaining_ == 0) state_ = State::kDataCr;
      continue;
    }
    if (BadRequestReason reason = Advance(in[used]); reason != BadRequestReason::kNone) {
      state_ = State::kFailed;
      failure_ = reason;
      return {ParseStatus::kBadRequest, used, produced, reason};
    }
    ++used;
    if (state_ == State::kDone) return {ParseStatus::kDone, used, produced};
  }
  return {ParseStatus::kNeedMore, used, produced};
}

// RFC 9112 7.1: chunk = chunk-size [ chunk-ext ] CRLF chunk-data CRLF; last-chunk = 1*"0"
// [ chunk-ext ] CRLF; then trailer-section CRLF. Every line end must be CRLF here: a body is
// where a lenient reader and a strict one would disagree about where the next request begins.
BadRequestReason ChunkedDecoder::Advance(char c) {
  constexpr BadRequestReason kTaken = BadRequestReason::kNone;
  switch (state_) {
    case State::kSize:
      if (int digit = base::HexValue(c); digit >= 0) {
        if (digits_ == kMaxSizeDigits) return BadRequestReason::kInvalidChunkSize;
        remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(digit);
        ++digits_;
        return kTaken;
      }
      if (digits_ == 0) return BadRequestReason::kInvalidChunkSize;
      if (c == '\r') state_ = State::kSizeLf;
      else if (c == ';') state_ = State::kExtension;
      else if (base::IsBlank(c)) state_ = State::kSizeBlank;
      else return BadRequestReason::kInvalidChunkSizeLine;
      return kTaken;
    case State::kSizeBlank:
      if (c == '\r') state_ = State::kSizeLf;
      else if (c == ';') state_ = State::kExtension;
      else if (!base::IsBlank(c)) return BadRequestReason::kInvalidChunkSizeLine;
      return CountExtensionByte();
    case State::kExtension:
      if (c == '\r') state_ = State::kSizeLf;
      else if (!IsLineByte(c)) return BadRequestReason::kInvalidChunkSizeLine;
      return CountExtensionByte();
    case State::kSizeLf:
      if (c != '\n') return BadRequestReason::kInvalidChunkSizeLine;
      state_ = remaining_ == 0 ? State::kTrailerStart : State::kData;
      digits_ = 0;
      extension_bytes_ = 0;
      return kTaken;
    case State::kDataCr:
      state_ = State::kDataLf;
      return c == '\r' ? kTaken : BadRequestReason::kChunkDataNotEnded;
    case State::kDataLf:
      state_ = State::kSize;
      return c == '\n' ? kTaken : BadRequestReason::kChunkDataNotEnded;
    default:
      return AdvanceTrailer(c);
  }
}

BadRequestReason ChunkedDecoder::CountExtensionByte() {
  return ++extension_bytes_ <= kMaxExtensionBytes ? BadRequestReason::kNone
                                                  : BadRequestReason::kChunkExtensionTooLong;
}

// The trailer section is read only to find its end; its fields are dropped.
BadRequestReason ChunkedDecoder::AdvanceTrailer(char c) {
  constexpr BadRequestReason kTaken = BadRequestReason::kNone;
  constexpr BadRequestReason kInvalid = BadRequestReason::kInvalidTrailer;
  if (++trailer_bytes_ > kMaxTrailerBytes) return BadRequestReason::kTrailerTooLong;
  switch (state_) {
    case State::kTrailerStart:
      if (c == '\r') state_ = State::kFinalLf;
      // RFC 9112 5.2: a line that starts with white space would be obsolete folding.
      else if (IsLineByte(c) && !base::IsBlank(c)) state_ = State::kTrailer;
      else return kInvalid;
      return kTaken;
    case State::kTrailer:
      if (c == '\r') state_ = State::kTrailerLf;
      else if (!IsLineByte(c)) return kInvalid;
      return kTaken;
    case State::kTrailerLf:
      state_ = State::kTrailerStart;
      return c == '\n' ? kTaken : kInvalid;
    case State::kFinalLf:
      state_ = State::kDone;
      return c == '\n' ? kTaken : kInvalid;
    default:
      return kInvalid;
  }
}

}  // namespace pergola::http
