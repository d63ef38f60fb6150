/*
 * Picks a response content coding from Accept-Encoding and compresses bodies with zlib. Each
 * comma-separated entry goes to one Choice, which prefers the first known coding listed without
 * parameters, then the known coding with the highest non-zero q, then identity. Compress builds a
 * zlib or gzip stream in one preallocated buffer. BodyCompression::Choose first checks that the
 * request method is listed and that the body is large enough, and only then negotiates.
 */
#include "http/compression.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <zlib.h>

#include "base/ascii.hpp"

namespace pergola::http {
namespace {

// Names are compared exactly, letter case included. An unknown name yields nullopt, and Choice
// skips that entry.
std::optional<ContentEncoding> KnownCoding(std::string_view name) {
  if (name == "gzip" || name == "*") return ContentEncoding::kGzip;
  if (name == "deflate") return ContentEncoding::kDeflate;
  if (name == "identity") return ContentEncoding::kIdentity;
  return std::nullopt;
}

// The "q" parameter of an entry's parameters; 1 when absent, 0 when it does not parse.
double Quality(std::string_view parameters) {
  for (std::string_view parameter : base::Split(parameters, ';')) {
    parameter = base::Trim(parameter);
    // Only the first "q=" parameter counts, with either letter case of q, because the function
    // returns on it. Example: "level=1;q=0.4" gives 0.4, and "q=abc" gives 0.
    if (parameter.size() < 2 || base::ToLower(parameter[0]) != 'q' || parameter[1] != '=') continue;
    std::string value(base::Trim(parameter.substr(2)));
    char* end = nullptr;
    double q = std::strtod(value.c_str(), &end);
    // `!(q >= 0)` also rejects NaN. Values above 1 are returned as given.
    return (value.empty() || *end != '\0' || !(q >= 0)) ? 0 : q;
  }
  return 1;
}

struct Choice {
  std::optional<ContentEncoding> plain;  // first known coding listed without parameters
  std::optional<ContentEncoding> best;   // known coding with the highest non-zero quality
  double best_quality = 0;

  void Consider(std::string_view entry) {
    entry = base::Trim(entry);
    std::size_t semicolon = entry.find(';');
    std::optional<ContentEncoding> coding = KnownCoding(base::Trim(entry.substr(0, semicolon)));
    // Once a plain coding is found, every later entry is ignored. Example: "br, deflate;q=0.5,
    // gzip" skips br, makes deflate best and gzip plain, so Result gives gzip.
    if (!coding || plain) return;
    if (semicolon == std::string_view::npos) {
      plain = coding;
      return;
    }
    double q = Quality(entry.substr(semicolon + 1));
    // The test is strictly greater, so q=0 never selects a coding and a tie keeps the earlier
    // entry.
    if (q > best_quality) {
      best = coding;
      best_quality = q;
    }
  }
  ContentEncoding Result() const {
    return plain ? *plain : best.value_or(ContentEncoding::kIdentity);
  }
};

}  // namespace

std::string_view ContentEncodingName(ContentEncoding encoding) {
  switch (encoding) {
    case ContentEncoding::kGzip:
      return "gzip";
    case ContentEncoding::kDeflate:
      return "deflate";
    case ContentEncoding::kIdentity:
      break;
  }
  // Identity has no name and returns an empty view.
  return {};
}

ContentEncoding ChooseContentEncoding(std::string_view accept_encoding) {
  Choice choice;
  for (std::string_view entry : base::Split(accept_encoding, ',')) choice.Consider(entry);
  return choice.Result();
}

ContentEncoding ChooseContentEncoding(const HeaderMap& headers) {
  // Several Accept-Encoding fields feed one Choice in field order, so a plain coding in an earlier
  // field wins.
  const std::vector<std::string>* values = headers.Values("Accept-Encoding");
  if (values == nullptr) return ContentEncoding::kIdentity;
  Choice choice;
  for (const std::string& value : *values) {
    for (std::string_view entry : base::Split(value, ',')) choice.Consider(entry);
  }
  return choice.Result();
}

base::Result<std::string> Compress(std::string_view data, ContentEncoding encoding, int level) {
  if (encoding == ContentEncoding::kIdentity) return std::string(data);
  if (level < -1 || level > 9) level = kDefaultCompression;
  // windowBits 15 gives the zlib wrapper, 15 + 16 the gzip wrapper (zlib.h, deflateInit2).
  int window_bits = encoding == ContentEncoding::kGzip ? 15 + 16 : 15;
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return base::Status::Error("compression could not start");
  }
  // zlib counts in 32-bit units, so larger inputs are fed in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  // The output is sized up front with deflateBound. Input and output are handed to zlib in pieces
  // of at most kPiece bytes.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  std::size_t in_left = data.size();
  std::size_t out_left = out.size();
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (stream.avail_in == 0) {
      stream.avail_in = static_cast<uInt>(std::min(in_left, kPiece));
      in_left -= stream.avail_in;
    }
    if (stream.avail_out == 0) {
      stream.avail_out = static_cast<uInt>(std::min(out_left, kPiece));
      out_left -= stream.avail_out;
    }
    // Z_FINISH is passed once the last input piece is loaded. The loop stops on Z_STREAM_END or on
    // any code other than Z_OK.
    rc = deflate(&stream, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  out.resize(stream.total_out);
  // The stream is released before rc is checked, so a failure frees it too.
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return base::Status::Error("compression failed");
  return out;
}

bool BodyCompression::IncludesMethod(std::string_view method) const {
  for (const std::string& included : methods) {
    if (included == method) return true;
  }
  return false;
}

ContentEncoding BodyCompression::Choose(std::string_view method, const HeaderMap& request_headers,
                                        std::size_t body_size) const {
  // The body size is cast to signed to compare with min_length.
  if (!IncludesMethod(method) || static_cast<std::int64_t>(body_size) < min_length) {
    return ContentEncoding::kIdentity;
  }
  return ChooseContentEncoding(request_headers);
}

}  // namespace pergola::http
