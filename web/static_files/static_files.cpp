#include "web/static_files/static_files.hpp"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "base/ascii.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "http/serve_content.hpp"
#include "http/url.hpp"
#include "logs/logger.hpp"
#include "web/config/settings.hpp"
#include "web/static_files/directory_listing.hpp"

namespace pergola::web {
namespace {

FileStamp StampOf(const struct stat& info) {
  return {static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          static_cast<std::int64_t>(info.st_size)};
}

// The folder joined with the rest of a cleaned request path, cleaned again. `rest` holds no ".."
// element, so the result never leaves the folder.
std::string JoinPath(std::string_view folder, std::string_view rest) {
  if (folder.empty()) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return http::CleanPath(rest);
  }
  std::string joined(folder);
  joined += '/';
  joined += rest;
  return http::CleanPath(joined);
}

// The prefix must end at a segment boundary: "/static" matches "/static/a.css" and "/static"
// but not "/staticfiles/a.css".
bool MatchesPrefix(std::string_view path, std::string_view prefix) {
  if (path.substr(0, prefix.size()) != prefix) return false;
  return prefix == "/" || path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace

// stat(2) follows symbolic links, so a link counts as what it points to.
std::optional<StaticFiles::Target> StaticFiles::Lookup(std::string path) {
  Target target{std::move(path)};
  if (::stat(target.path.c_str(), &target.info) != 0) return std::nullopt;
  return target;
}

StaticFiles::StaticFiles(const Settings& settings) : settings_(settings) {}

bool StaticFiles::Serve(const http::Request& request, http::ResponseWriter& writer,
                        const ForbiddenPage& forbidden) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  // A path with a NUL byte names no file: the C file interface would cut it short.
  if (request.path.find('\0') != std::string::npos) return false;
  std::optional<Target> target = FindTarget(http::CleanPath(request.path));
  if (!target) return false;
  if (S_ISDIR(target->info.st_mode)) {
    ServeFolder(request, writer, *target, forbidden);
  } else {
    ServeFile(request, writer, target->path, StampOf(target->info));
  }
  return true;
}

std::optional<StaticFiles::Target> StaticFiles::FindTarget(const std::string& cleaned) const {
  if (cleaned == "/favicon.ico" || cleaned == "/robots.txt") {
    std::string name = cleaned.substr(1);
    if (auto target = Lookup(name)) return target;
    for (const StaticDirEntry& folder : settings_.static_dirs) {
      if (auto target = Lookup(JoinPath(folder.folder, name))) return target;
    }
    return std::nullopt;
  }
  for (const StaticDirEntry& folder : settings_.static_dirs) {
    if (!MatchesPrefix(cleaned, folder.prefix)) continue;
    std::string_view rest = std::string_view(cleaned).substr(folder.prefix.size());
    if (auto target = Lookup(JoinPath(folder.folder, rest))) return target;
  }
  return std::nullopt;
}

void StaticFiles::ServeFolder(const http::Request& request, http::ResponseWriter& writer,
                              const Target& folder, const ForbiddenPage& forbidden) {
  if (!request.path.empty() && request.path.back() == '/') {
    std::optional<Target> index = Lookup(JoinPath(folder.path, "index.html"));
    if (index && S_ISREG(index->info.st_mode)) {
      return ServeFile(request, writer, index->path, StampOf(index->info));
    }
  }
  if (!settings_.directory_index) return forbidden();
  ServeDirectory(request, writer, folder.path, StampOf(folder.info).modified_seconds());
}

http::ContentEncoding StaticFiles::EncodingFor(const http::Request& request,
                                               std::string_view path) const {
  if (!settings_.enable_gzip) return http::ContentEncoding::kIdentity;
  bool listed = false;
  for (const std::string& ending : settings_.static_extensions_to_gzip) {
    listed = listed || base::EndsWithIgnoreCase(path, ending);
  }
  bool method_included = false;
  for (const std::string& method : settings_.included_methods) {
    method_included = method_included || method == request.method;
  }
  if (!listed || !method_included) return http::ContentEncoding::kIdentity;
  return http::ChooseContentEncoding(request.headers);
}

void StaticFiles::ServeFile(const http::Request& request, http::ResponseWriter& writer,
                            const std::string& path, const FileStamp& stamp) {
  auto entry = cache_.Get(EncodingFor(request, path), path, stamp);
  if (!entry.ok()) {
    if (settings_.IsDev()) logs::Warning("Can't compress the file:", path, entry.message());
    return http::WritePlainError(writer, 404, "404 page not found");
  }
  const StaticCacheEntry& cached = **entry;
  http::HeaderMap& header = writer.header();
  if (!cached.encoding.empty()) header.Set("Content-Encoding", cached.encoding);
  if (!header.Has("Content-Type")) header.Set("Content-Type", cached.content_type);
  http::ServeContent(request, writer, path, stamp.modified_seconds(), cached.bytes);
}

}  // namespace pergola::web
