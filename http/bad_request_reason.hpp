#pragma once

#include <string_view>

namespace pergola::http {

// Which rule a request broke when a parser or decoder returns ParseStatus::kBadRequest. Every
// refusal has its own reason, so a test (or a log) can tell which check fired; only some are
// named in the answer (see AnswerText).
enum class BadRequestReason {
  kNone,  // the outcome is not kBadRequest

  // The request line (RFC 9112 3).
  kMalformedRequestLine,  // not method, target and version with one space between each
  kInvalidMethod,         // the method is not a token
  kMalformedVersion,      // the version is not "HTTP/" DIGIT "." DIGIT
  kUnsupportedVersion,    // the version is well formed, but its major number is not 1
  kInvalidTarget,         // the target is in none of the four request-target forms
  kInvalidPathEscape,     // the target's path holds a "%" not followed by two hex digits

  // The header fields (RFC 9112 5).
  kObsoleteLineFolding,  // a field line starts with white space
  kFieldWithoutColon,    // a field line has no ":"
  kInvalidHeaderName,    // the field name is not a token (white space before the colon too)
  kInvalidHeaderValue,   // the field value holds a control byte (CR, LF, NUL, DEL, ...)
  kMissingHost,          // an HTTP/1.1 request other than CONNECT has no Host field
  kTooManyHosts,         // the request has more than one Host field
  kMalformedHost,        // the Host field is not a host with an optional port

  // The body framing (RFC 9112 6).
  kTransferEncodingInHttp10,           // an HTTP/1.0 request has a Transfer-Encoding field
  kTransferEncodingWithContentLength,  // a request has both framing fields
  kUnsupportedTransferCoding,          // Transfer-Encoding is other than one "chunked"
  kInvalidContentLength,  // a Content-Length is no decimal number, or two values differ

  // A chunked body (RFC 9112 7.1).
  kInvalidChunkSize,       // no hex digit where a chunk size starts, or more than 16 digits
  kInvalidChunkSizeLine,   // after the size, a byte other than blanks, an extension or CRLF
  kChunkExtensionTooLong,  // a chunk's extensions pass ChunkedDecoder::kMaxExtensionBytes
  kChunkDataNotEnded,      // the chunk data is not followed by CRLF
  kInvalidTrailer,         // a trailer line holds a control byte, is folded or does not end in CRLF
  kTrailerTooLong,         // the trailer section passes ChunkedDecoder::kMaxTrailerBytes
};

// The text that a 400 answer names after "400 Bad Request: " for `reason`, or "" for a reason
// the answer does not name (static storage).
std::string_view AnswerText(BadRequestReason reason);

}  // namespace pergola::http
