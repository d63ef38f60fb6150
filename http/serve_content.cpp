/*
 * Answers a request from an in-memory representation held in a shared string. It sets
 * "Last-Modified", turns the conditional headers into a 304 or 412 without content, and picks a
 * "Content-Type" from the name's extension or by sniffing. It then sends the whole content, one
 * range, a "multipart/byteranges" body, or a plain-text 416. Every header field is set before
 * GiveStatus, because the writer sends only the fields present when the status is fixed. Content
 * bytes go to the writer together with the shared string that owns them, so it queues them by
 * reference.
 */
#include "http/serve_content.hpp"

#include <array>
#include <cstdint>

#include "http/byte_ranges.hpp"
#include "http/conditional.hpp"
#include "http/date.hpp"
#include "http/mime_types.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "http/sniff.hpp"

namespace pergola::http {
namespace {

// Per RFC 9110 15.4.5 a 304 carries no representation metadata, and neither 304 nor 412 carries
// the content, so the length and coding set for the content are dropped.
void WriteWithoutContent(ResponseWriter& writer, int status) {
  HeaderMap& header = writer.header();
  // Only a 304 drops "Content-Type"; a 412 keeps it. Both drop length and coding, because neither
  // carries the content.
  if (status == 304) header.Remove("Content-Type");
  header.Remove("Content-Length");
  header.Remove("Content-Encoding");
  writer.GiveStatus(status);
}

void SetContentType(ResponseWriter& writer, std::string_view name, std::string_view content) {
  HeaderMap& header = writer.header();
  // A type the caller set wins. Sniffing runs only when the extension table gives "", and then
  // only on the first kSniffBytes bytes.
  if (header.Has("Content-Type")) return;
  std::string_view type = TypeByExtension(FileExtension(name));
  if (type.empty()) type = SniffContentType(content.substr(0, kSniffBytes));
  header.SetCanonical("Content-Type", type);
}

// Sets "Content-Length" unless the body goes out in a content coding, which the writer frames.
void SetLength(HeaderMap& header, std::int64_t length) {
  if (!header.Has("Content-Encoding")) header.SetContentLength(static_cast<std::uint64_t>(length));
}

void ServeRanges(const Request& request, ResponseWriter& writer,
                 const std::shared_ptr<const std::string>& content,
                 const std::vector<ByteRange>& ranges) {
  HeaderMap& header = writer.header();
  auto size = static_cast<std::int64_t>(content->size());
  std::string_view bytes(*content);
  // A HEAD request gets the same fields, including the length of the body it would carry, but no
  // bytes.
  bool send_body = request.method != "HEAD";
  header.Set("Accept-Ranges", "bytes");
  // With one range the body is a view into the shared content: for 1000 bytes and a range starting
  // at 100 with length 50, "Content-Length" is 50 and bytes 100 to 149 are queued by reference.
  if (ranges.size() == 1) {
    const ByteRange& range = ranges.front();
    header.Set("Content-Range", ContentRangeValue(range, size));
    SetLength(header, range.length);
    writer.GiveStatus(206);
    if (send_body) writer.Write(content, bytes.substr(range.start, range.length));
    return;
  }
  // Make receives the content's own type, which SetContentType has already set, so the parts can
  // name it. The header's type is then replaced by the multipart type.
  MultipartByteRanges body =
      MultipartByteRanges::Make(ranges, header.Get("Content-Type"), size, RandomBoundary());
  header.Set("Content-Type", body.content_type);
  SetLength(header, body.length);
  writer.GiveStatus(206);
  if (!send_body) return;
  // Part heads and the tail are copied into the writer; the ranges themselves are queued by
  // reference to `content`.
  for (const MultipartByteRanges::Part& part : body.parts) {
    writer.Write(part.head);
    writer.Write(content, bytes.substr(part.range.start, part.range.length));
  }
  writer.Write(body.tail);
}

}  // namespace

void ServeContent(const Request& request, ResponseWriter& writer, std::string_view name,
                  std::time_t modified, std::shared_ptr<const std::string> content) {
  HeaderMap& header = writer.header();
  if (modified != 0) {
    std::array<char, kHttpDateSize> date = FormatHttpDate(modified);
    header.SetCanonical("Last-Modified", std::string_view(date.data(), date.size()));
  }
  // Preconditions are evaluated after "Last-Modified" is set, so a 304 or 412 carries it.
  switch (EvaluatePreconditions(request.method, request.headers, modified)) {
    case Precondition::kNotModified:
      return WriteWithoutContent(writer, 304);
    case Precondition::kPreconditionFailed:
      return WriteWithoutContent(writer, 412);
    case Precondition::kProceed:
      break;
  }
  SetContentType(writer, name, *content);
  auto size = static_cast<std::int64_t>(content->size());
  RangeRequest range_request;
  // "Range" is parsed only when "If-Range" allows it; otherwise the default-constructed request's
  // decision applies.
  if (IfRangeAllowsPartial(request.headers, modified)) {
    range_request = ParseRangeHeader(request.headers.Get("Range"), size);
  }
  switch (range_request.decision) {
    case RangeDecision::kUnsatisfiable:
      // WritePlainError leaves "Content-Range" in place, so the 416 reports the full size.
      header.Set("Content-Range", UnsatisfiedContentRangeValue(size));
      return WritePlainError(writer, 416, "416 range not satisfiable");
    case RangeDecision::kPartial:
      return ServeRanges(request, writer, content, range_request.ranges);
    case RangeDecision::kWholeContent:
      break;
  }
  header.SetCanonical("Accept-Ranges", "bytes");
  SetLength(header, size);
  writer.GiveStatus(200);
  // Empty content writes nothing, yet the 200 and its zero length still go out.
  if (request.method != "HEAD" && size > 0) writer.Write(content, *content);
}

void WritePlainError(ResponseWriter& writer, int status, std::string_view text) {
  HeaderMap& header = writer.header();
  // The fields are set before GiveStatus so the writer sends them. The length counts the added
  // line end: "not found" (9 bytes) gives 10.
  header.Remove("Content-Encoding");
  header.Set("Content-Type", "text/plain; charset=utf-8");
  header.Set("X-Content-Type-Options", "nosniff");
  std::string body(text);
  body += '\n';
  header.Set("Content-Length", std::to_string(body.size()));
  writer.GiveStatus(status);
  writer.Write(body);
}

}  // namespace pergola::http
