#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/bad_request_reason.hpp"
#include "http/parse_status.hpp"

namespace pergola::http {

// Removes the chunked transfer coding (RFC 9112 7.1) from a request body, incrementally and
// without buffering: each call takes whatever bytes have arrived and writes the chunk data it
// finds into the caller's buffer.
//
// Framing is strict, because a body whose end two parties see differently lets one request hide
// inside another: chunk sizes are 1 to 16 hexadecimal digits, every line ends in CRLF (a bare LF
// or CR is bad input), chunk data is followed by CRLF, and chunk extensions (at most
// kMaxExtensionBytes per chunk) and trailer fields (at most kMaxTrailerBytes in all) are skipped.
//
// Not thread-safe; one decoder per body. A new body needs a new (or assigned-over) decoder.
class ChunkedDecoder {
 public:
  static constexpr std::size_t kMaxSizeDigits = 16;
  static constexpr std::size_t kMaxExtensionBytes = 4096;
  static constexpr std::size_t kMaxTrailerBytes = 65536;

  struct Step {
    // kNeedMore: the body has not ended; call again with the input after `consumed` plus any
    // newly arrived bytes (and room in `out`). kDone: the last chunk, the trailers and the final
    // CRLF were consumed; bytes after `consumed` belong to the next request. kBadRequest: the
    // framing is malformed; the connection cannot be used for another request.
    ParseStatus status;
    std::size_t consumed;  // bytes of `in` used
    std::size_t produced;  // bytes of chunk data written to `out`
    // With kBadRequest: the rule the body broke. kNone otherwise.
    BadRequestReason reason = BadRequestReason::kNone;
  };

  // Decodes from `in` into `out` (at most `out_size` bytes). Returns when `in` is used up, `out`
  // is full, the body has ended or the framing is found malformed. Never consumes a byte past the
  // end of the body. After kDone or kBadRequest every call returns the same status and reason,
  // consuming and producing nothing.
  Step Decode(std::string_view in, char* out, std::size_t out_size);

  bool done() const { return state_ == State::kDone; }

 private:
  enum class State {
    kSize,          // hexadecimal digits of the chunk size
    kSizeBlank,     // white space after the size, before ";" or CR
    kExtension,     // chunk extensions, skipped up to CR
    kSizeLf,        // LF after the size line's CR
    kData,          // chunk data, `remaining_` bytes left
    kDataCr,        // CR after chunk data
    kDataLf,        // LF after chunk data
    kTrailerStart,  // start of a trailer line, or of the final CRLF
    kTrailer,       // inside a trailer field line
    kTrailerLf,     // LF after a trailer line's CR
    kFinalLf,       // LF of the final CRLF
    kDone,
    kFailed,
  };

  // Each takes one framing byte and returns kNone, or the reason it is malformed.
  BadRequestReason Advance(char c);
  BadRequestReason AdvanceTrailer(char c);
  // Counts one byte of the size line after the digits against kMaxExtensionBytes.
  BadRequestReason CountExtensionByte();

  State state_ = State::kSize;
  std::uint64_t remaining_ = 0;  // chunk size being read, then data bytes left
  std::size_t digits_ = 0;
  std::size_t extension_bytes_ = 0;
  std::size_t trailer_bytes_ = 0;
  BadRequestReason failure_ = BadRequestReason::kNone;  // repeated once state_ is kFailed
};

}  // namespace pergola::http
