#include "web/static_files/static_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "base/file.hpp"
#include "http/date.hpp"
#include "http/mime_types.hpp"
#include "http/sniff.hpp"

namespace pergola::web {
namespace {

// Reads a regular file whole. O_NONBLOCK keeps a FIFO from blocking the open; anything but a
// regular file (a FIFO, a device that never ends) is refused instead of read. The errors are the
// errno text alone.
base::Result<std::string> ReadRegularFile(const std::string& path) {
  base::Result<base::FileDescriptor> file = base::OpenForReading(path, O_NONBLOCK);
  if (!file.ok()) return file.status();
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) {
    return base::Status::Error(base::ErrorKind::kUnreadable, base::ErrnoText(errno));
  }
  if (!S_ISREG(info.st_mode)) return base::Status::Error("not a regular file");
  return base::ReadToEnd(file->get(), static_cast<std::size_t>(info.st_size));
}

base::Result<std::shared_ptr<const StaticCacheEntry>> Load(http::ContentEncoding encoding,
                                                           const std::string& path,
                                                           const FileStamp& stamp) {
  base::Result<std::string> plain = ReadRegularFile(path);
  if (!plain.ok()) return plain.status();
  auto entry = std::make_shared<StaticCacheEntry>();
  entry->stamp = stamp;
  entry->encoding = std::string(http::ContentEncodingName(encoding));
  // Typed from the plain bytes: sniffing the compressed ones would only ever say "gzip".
  std::string_view type = http::TypeByExtension(http::FileExtension(path));
  if (type.empty())
    type = http::SniffContentType(std::string_view(*plain).substr(0, http::kSniffBytes));
  entry->content_type = std::string(type);
  if (std::time_t modified = stamp.modified_seconds(); modified != 0) {
    http::AppendHttpDate(modified, entry->last_modified);
  }
  if (encoding == http::ContentEncoding::kIdentity) {
    entry->bytes = std::make_shared<const std::string>(std::move(*plain));
  } else {
    base::Result<std::string> packed = http::Compress(*plain, encoding, http::kBestCompression);
    if (!packed.ok()) return packed.status();
    entry->bytes = std::make_shared<const std::string>(std::move(*packed));
  }
  entry->content_length = std::to_string(entry->bytes->size());
  return std::shared_ptr<const StaticCacheEntry>(std::move(entry));
}

}  // namespace

std::time_t FileStamp::modified_seconds() const {
  std::int64_t seconds = modified_ns / 1'000'000'000;
  if (modified_ns < 0 && modified_ns % 1'000'000'000 != 0) --seconds;  // floor, not truncation
  return static_cast<std::time_t>(seconds);
}

StaticFileCache::PathMap& StaticFileCache::MapOf(http::ContentEncoding encoding) {
  return entries_[static_cast<std::size_t>(encoding)];
}

const StaticFileCache::PathMap& StaticFileCache::MapOf(http::ContentEncoding encoding) const {
  return entries_[static_cast<std::size_t>(encoding)];
}

std::shared_ptr<const StaticCacheEntry> StaticFileCache::Find(http::ContentEncoding encoding,
                                                              std::string_view path) const {
  std::shared_lock lock(mutex_);
  const PathMap& map = MapOf(encoding);
  auto it = map.find(path);
  return it == map.end() ? nullptr : it->second;
}

base::Result<std::shared_ptr<const StaticCacheEntry>> StaticFileCache::Get(
    http::ContentEncoding encoding, const std::string& path, const FileStamp& stamp) {
  // The freshness test runs after the read lock is released: Find() hands out a shared copy.
  if (auto entry = Find(encoding, path); entry != nullptr && entry->stamp == stamp) return entry;
  // Loads are serialised under the write lock; the second look lets a request that waited for
  // another one's load of the same file use it instead of reading the file again.
  std::unique_lock lock(mutex_);
  PathMap& map = MapOf(encoding);
  auto it = map.find(std::string_view(path));
  if (it != map.end() && it->second->stamp == stamp) return it->second;
  auto loaded = Load(encoding, path, stamp);
  if (loaded.ok()) map.insert_or_assign(path, *loaded);
  return loaded;
}

std::size_t StaticFileCache::size() const {
  std::shared_lock lock(mutex_);
  std::size_t count = 0;
  for (const PathMap& map : entries_) count += map.size();
  return count;
}

}  // namespace pergola::web
