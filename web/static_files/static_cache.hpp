#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/status.hpp"
#include "http/compression.hpp"

// The in-memory cache of static files: whole file contents by encoding and path, loaded on first
// use and replaced when the file's modification time or size changes. An entry's key is the pair
// of the encoding and the path; each encoding has a map of its own, searched by the path in place.
//
// Whole files, no size limit and no eviction: its size is that of the distinct files served, once
// per encoding. This is meant; do not add eviction without changing what the step promises.
namespace pergola::web {

// What the file system reported for a file when a request looked it up.
struct FileStamp {
  std::int64_t modified_ns = 0;  // modification time, nanoseconds since the Unix epoch
  std::int64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;

  std::time_t modified_seconds() const;
};

// One stored file. Never changed after it is stored; answers share its bytes by reference.
struct StaticCacheEntry {
  std::shared_ptr<const std::string> bytes;  // compressed when `encoding` is not empty
  FileStamp stamp;                           // of the file when it was loaded
  std::string encoding;                      // "gzip", "deflate" or empty
  // The content type of the uncompressed bytes (by the file name's extension, else sniffed).
  std::string content_type;
  // Field values of a whole answer, written once at load rather than for every answer.
  std::string last_modified;   // the stamp's time as an HTTP date; empty for the Unix epoch
  std::string content_length;  // the size of `bytes` in decimal
};

// Thread-safe: one reader/writer lock guards the maps of all encodings.
class StaticFileCache {
 public:
  // The entry for `path` in `encoding` that matches `stamp`. Looks it up under the read lock;
  // when it is missing or stale, takes the write lock, looks again, and when it is still not
  // fresh reads the whole file (compressing it at the strongest level when an encoding is named)
  // and stores a new entry with `stamp`. Returns the error text when the file cannot be opened,
  // read or compressed; nothing is stored then, so the next request tries again.
  base::Result<std::shared_ptr<const StaticCacheEntry>> Get(http::ContentEncoding encoding,
                                                            const std::string& path,
                                                            const FileStamp& stamp);

  // The number of entries of all encodings.
  std::size_t size() const;

 private:
  // Transparent hashing, so a map is searched with a string_view and no copy.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
      return std::hash<std::string_view>()(path);
    }
  };
  using PathMap = std::unordered_map<std::string, std::shared_ptr<const StaticCacheEntry>, PathHash,
                                     std::equal_to<>>;
  static constexpr std::size_t kEncodings = 3;  // identity, gzip, deflate
  static_assert(static_cast<std::size_t>(http::ContentEncoding::kDeflate) + 1 == kEncodings);

  PathMap& MapOf(http::ContentEncoding encoding);
  const PathMap& MapOf(http::ContentEncoding encoding) const;
  std::shared_ptr<const StaticCacheEntry> Find(http::ContentEncoding encoding,
                                               std::string_view path) const;

  mutable std::shared_mutex mutex_;
  std::array<PathMap, kEncodings> entries_;
};

}  // namespace pergola::web
