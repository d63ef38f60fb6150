#include "web/forms/body_copy.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "web/forms/form_values.hpp"

namespace pergola::web {
namespace {

// One gzip inflate stream, ended with its owner.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates `in`, appending to `out` up to `cap` bytes in all. Returns false once the stream
  // cannot go on (broken, not gzip, or a trailer followed by something that is no member).
  bool Inflate(std::string_view in, std::string& out, std::size_t cap) {
    if (!ok_) return false;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    char buffer[16 * 1024];
    while (stream_.avail_in > 0 && out.size() < cap) {
      if (member_ended_) {
        inflateReset(&stream_);
        member_ended_ = false;
      }
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      int ret = inflate(&stream_, Z_NO_FLUSH);
      std::size_t produced = sizeof buffer - stream_.avail_out;
      out.append(buffer, std::min(produced, cap - out.size()));
      if (ret == Z_STREAM_END) {
        member_ended_ = true;
      } else if (ret != Z_OK) {
        return false;
      }
    }
    return true;
  }

 private:
  z_stream stream_{};
  bool ok_ = false;
  bool member_ended_ = false;
};

// Reads up to `limit` bytes into the end of `out`; returns the count, 0 at the end, -1 on a
// broken body.
std::int64_t ReadInto(http::BodyReader& body, std::string& out, std::int64_t limit) {
  std::size_t old_size = out.size();
  auto want = static_cast<std::size_t>(std::min<std::int64_t>(limit, kBodyReadChunkBytes));
  out.resize(old_size + want);
  std::int64_t n = body.Read(out.data() + old_size, want);
  out.resize(old_size + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  return n;
}

}  // namespace

BodyCopy CopyRequestBody(http::BodyReader& body, bool gzip, std::int64_t max_bytes) {
  BodyCopy copy;
  std::int64_t limit = std::max<std::int64_t>(max_bytes, 0);
  const std::int64_t read_limit =
      limit == std::numeric_limits<std::int64_t>::max() ? limit : limit + 1;
  const auto keep = static_cast<std::size_t>(limit);
  std::int64_t left = read_limit;
  Inflater inflater;
  std::string in;
  while (left > 0 && copy.bytes.size() <= keep) {
    std::string& target = gzip ? in : copy.bytes;
    if (gzip) in.clear();
    std::int64_t n = ReadInto(body, target, left);
    if (n <= 0) {
      copy.complete = n == 0;
      break;
    }
    left -= n;
    if (gzip && !inflater.Inflate(in, copy.bytes, keep + 1)) break;
  }
  // Compressed input beyond the limit counts like output beyond it: the copy is cut short.
  if (copy.bytes.size() > keep || (gzip && left == 0)) {
    copy.over_limit = true;
    copy.bytes.resize(std::min(copy.bytes.size(), keep));
  }
  return copy;
}

}  // namespace pergola::web
