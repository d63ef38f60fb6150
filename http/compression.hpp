#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.hpp"
#include "http/header_map.hpp"

// Content codings for answers: choosing one from a request's "Accept-Encoding" field, and
// compressing bytes in it with zlib. Pure functions; thread-safe.
namespace pergola::http {

enum class ContentEncoding { kIdentity, kGzip, kDeflate };

// The coding's name for "Content-Encoding" and for cache keys: "gzip", "deflate", or empty for
// kIdentity.
std::string_view ContentEncodingName(ContentEncoding encoding);

// The coding to answer in, given the text of "Accept-Encoding". Entries are separated by ","
// (blanks around them ignored); the known codings are "gzip", "deflate", "identity" and "*"
// (which counts as gzip), names compared exactly. The first known coding listed without
// parameters wins ("identity" means no compression); otherwise the known coding with the highest
// non-zero "q" wins, the first of equals. kIdentity when nothing known is acceptable.
ContentEncoding ChooseContentEncoding(std::string_view accept_encoding);
// The same over every "Accept-Encoding" field line of `headers`, taken as one list.
ContentEncoding ChooseContentEncoding(const HeaderMap& headers);

// zlib's strongest level, used for static files.
inline constexpr int kBestCompression = 9;
// zlib's own default trade-off.
inline constexpr int kDefaultCompression = -1;

// `data` compressed in `encoding` at `level` (-1 to 9; any other value means
// kDefaultCompression): the gzip format (RFC 1952) for kGzip and the zlib format (RFC 1950, which
// is what "deflate" names in RFC 9110 8.4.1.2) for kDeflate; `data` unchanged for kIdentity.
// An error only when zlib fails (out of memory).
base::Result<std::string> Compress(std::string_view data, ContentEncoding encoding, int level);

// When bodies written in one piece (rendered pages) are compressed: the settings of
// "gzipMinLength", "gzipCompressLevel" and "includedMethods". Read-only after start.
struct BodyCompression {
  std::int64_t min_length = 0;
  int level = kDefaultCompression;
  std::vector<std::string> methods;  // upper case; compared exactly

  bool IncludesMethod(std::string_view method) const;
  // The coding for a body of `body_size` bytes answering `method` with `request_headers`:
  // kIdentity when the method is not included, the body is shorter than `min_length`, or the
  // request accepts no known coding.
  ContentEncoding Choose(std::string_view method, const HeaderMap& request_headers,
                         std::size_t body_size) const;
};

}  // namespace pergola::http
