#include "web/forms/request_form.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/ascii.hpp"
#include "web/config/settings.hpp"
#include "web/forms/body_copy.hpp"
#include "web/forms/media_type.hpp"
#include "web/forms/multipart_form.hpp"
#include "web/forms/urlencoded.hpp"

namespace pergola::web {
namespace {

constexpr std::string_view kUrlEncoded = "application/x-www-form-urlencoded";

// A url-encoded body is read through a buffer on the stack: most are a few dozen bytes, and a
// buffer on the heap (zeroed, at that) cost more than parsing them. The parser takes the body in
// pieces of any size.
constexpr std::size_t kUrlEncodedReadBytes = 8 * 1024;

// The method is compared as a view, whose comparison with a literal of known length is a few
// instructions, not a call.
bool IsGetOrHead(const http::Request& req) {
  std::string_view method = req.method;
  return method == "GET" || method == "HEAD";
}

// Only these methods read a url-encoded body; names compared exactly.
bool ReadsUrlEncodedBody(const http::Request& req) {
  std::string_view method = req.method;
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// FormMediaType(content_type) == kUrlEncoded, without making the lower-cased copy for the usual
// field that has no parameters. Clients send the type in lower case and alone, so the exact
// comparison comes first, and trimming and folding letters only when it fails.
bool IsUrlEncoded(std::string_view content_type) {
  if (content_type == kUrlEncoded) return true;
  if (content_type.find(';') == std::string_view::npos) {
    return base::EqualsIgnoreCase(base::Trim(content_type), kUrlEncoded);
  }
  return FormMediaType(content_type) == kUrlEncoded;
}

bool NamesMultipart(std::string_view content_type) {
  return content_type.find("multipart/form-data") != std::string_view::npos;
}

// Adds the body's values to `values`; false when the body is longer than kMaxUrlEncodedBodyBytes
// or breaks off, and the values added must then be dropped: at most one byte more than the limit
// is read. The buffer is filled before it is parsed, so that a body that fits in it, as most do,
// is parsed as a whole text.
bool ReadUrlEncodedBody(http::BodyReader& body, FormValues& values) {
  UrlEncodedParser parser(values);
  std::array<char, kUrlEncodedReadBytes> chunk;
  std::int64_t total = 0;
  for (;;) {
    std::size_t filled = 0;
    bool ended = false;
    while (filled < chunk.size() && !ended) {
      std::int64_t want =
          std::min<std::int64_t>(chunk.size() - filled, kMaxUrlEncodedBodyBytes + 1 - total);
      std::int64_t n = body.Read(chunk.data() + filled, static_cast<std::size_t>(want));
      if (n < 0) return false;
      ended = n == 0;
      filled += static_cast<std::size_t>(n);
      total += n;
      if (total > kMaxUrlEncodedBodyBytes) return false;
    }
    std::string_view text(chunk.data(), filled);
    if (ended) {
      parser.Finish(text);
      return true;
    }
    parser.Feed(text);
  }
}

}  // namespace

std::uint64_t FormBodyDemand(const http::Request& req, const Settings& settings) {
  if (IsGetOrHead(req)) return 0;
  std::string_view content_type = req.headers.Get("Content-Type");
  bool multipart = NamesMultipart(content_type);
  // Only a multipart body that will be parsed is worth reading: not one whose query string is
  // malformed, nor one without a usable boundary.
  if (multipart && MultipartBoundary(content_type).ok()) {
    FormValues query;
    if (ParseUrlEncoded(req.raw_query, query)) return std::numeric_limits<std::uint64_t>::max();
  }
  if (settings.copy_request_body && !multipart) {
    // One byte more than the copy keeps, which tells a body that fits from a longer one.
    return settings.max_memory < 0 ? 1 : static_cast<std::uint64_t>(settings.max_memory) + 1;
  }
  if (ReadsUrlEncodedBody(req) && IsUrlEncoded(content_type)) {
    return kMaxUrlEncodedBodyBytes + 1;
  }
  return 0;
}

void RequestForm::BuildWithBody(const http::Request& req, http::BodyReader& body,
                                const Settings& settings) {
  if (built_) return;
  if (IsGetOrHead(req)) {
    BuildFromQuery(req);
    return;
  }
  built_ = true;
  std::string_view content_type = req.headers.Get("Content-Type");
  bool multipart = NamesMultipart(content_type);
  bool copied = settings.copy_request_body && !multipart;
  BodyCopy copy;
  if (copied) {
    copy =
        CopyRequestBody(body, req.headers.Get("Content-Encoding") == "gzip", settings.max_memory);
  }
  if (ReadsUrlEncodedBody(req) && IsUrlEncoded(content_type)) {
    if (!copied) {
      if (!ReadUrlEncodedBody(body, values_)) values_.clear();
    } else if (copy.complete && !copy.over_limit) {
      ParseUrlEncoded(copy.bytes, values_);
    }
  }
  body_copy_ = std::move(copy.bytes);
  // The query's values go after the body's.
  bool query_clean = ParseUrlEncoded(req.raw_query, values_);
  // A malformed query string stops the multipart parse before it reads the body.
  if (!multipart || !query_clean) return;
  auto boundary = MultipartBoundary(content_type);
  if (!boundary.ok()) return;
  auto form = ReadMultipartForm(body, *boundary, settings.max_memory);
  if (!form.ok()) return;
  values_.Append(std::move(form->values));
  files_ = std::move(form->files);
}

void RequestForm::BuildFromQuery(const http::Request& req) {
  if (built_) return;
  built_ = true;
  ParseUrlEncoded(req.raw_query, values_);
}

void RequestForm::Reset() {
  // A form never built holds nothing to let go.
  if (!built_) return;
  built_ = false;
  values_.clear();
  files_.clear();
  body_copy_ = std::string();  // frees a copy of up to "MaxMemory" bytes
}

}  // namespace pergola::web
