#include "web/static_files/static_files.hpp"

#include <sys/stat.h>

#include <algorithm>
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

// A clean path joined with a clean relative one ("css/site.css": no empty, "." or ".." element),
// which leaves the result clean without cleaning it again; an empty `rest` names `base` itself.
std::string JoinClean(std::string_view base, std::string_view rest) {
  if (rest.empty()) return std::string(base);
  if (base == ".") return std::string(rest);
  std::string joined(base);
  if (base != "/") joined += '/';
  joined += rest;
  return joined;
}

// The prefix must end at a segment boundary: "/static" matches "/static/a.css" and "/static"
// but not "/staticfiles/a.css".
bool MatchesPrefix(std::string_view path, std::string_view prefix) {
  if (path.substr(0, prefix.size()) != prefix) return false;
  return prefix == "/" || path.size() == prefix.size() || path[prefix.size()] == '/';
}

// Whether the request holds a field that can make the answer other than the whole content:
// a precondition ("If-Match", "If-Range", ...) or "Range". A request's field names are canonical.
bool MayNarrow(const http::HeaderMap& headers) {
  for (const http::HeaderMap::Field& field : headers.fields()) {
    if (field.name.starts_with("If-") || field.name == "Range") return true;
  }
  return false;
}

// The whole content with status 200, on an answer that has neither fields nor a status yet:
// the answer the content-serving rules give a request that no precondition or range narrows,
// built from the field values the entry prepared when it was loaded. A coded body gets no
// "Content-Length": the writer frames it. The fields are added in the order the writer sends
// them, by name, so that its sort finds them in place.
void ServeWhole(const http::Request& request, http::ResponseWriter& writer,
                const StaticCacheEntry& entry) {
  http::HeaderMap& header = writer.header();
  header.AddCanonical("Accept-Ranges", "bytes");
  if (entry.encoding.empty()) {
    header.AddCanonical("Content-Length", entry.content_length);
  } else {
    header.AddCanonical("Content-Encoding", entry.encoding);
  }
  header.AddCanonical("Content-Type", entry.content_type);
  if (!entry.last_modified.empty()) header.AddCanonical("Last-Modified", entry.last_modified);
  writer.GiveStatus(200);
  if (request.method != "HEAD" && !entry.bytes->empty()) writer.Write(entry.bytes, *entry.bytes);
}

}  // namespace

// stat(2) follows symbolic links, so a link counts as what it points to.
std::optional<StaticFiles::Target> StaticFiles::Lookup(std::string path) {
  Target target{std::move(path)};
  if (::stat(target.path.c_str(), &target.info) != 0) return std::nullopt;
  return target;
}

StaticFiles::StaticFiles(const Settings& settings) : settings_(settings) {
  for (const StaticDirEntry& entry : settings.static_dirs) {
    folders_.push_back({entry.prefix, http::CleanPath(entry.folder)});
  }
}

bool StaticFiles::Serve(const http::Request& request, http::ResponseWriter& writer,
                        const ForbiddenPage& forbidden) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  // A path with a NUL byte names no file: the C file interface would cut it short.
  if (request.path.find('\0') != std::string::npos) return false;
  // Most request paths are clean already and are used in place.
  std::optional<Target> target = http::IsCleanPath(request.path)
                                     ? FindTarget(request.path)
                                     : FindTarget(http::CleanPath(request.path));
  if (!target) return false;
  if (S_ISDIR(target->info.st_mode)) {
    ServeFolder(request, writer, *target, forbidden);
  } else {
    ServeFile(request, writer, target->path, StampOf(target->info));
  }
  return true;
}

// `cleaned` is clean, so the rest after a prefix is clean too and joins without cleaning.
std::optional<StaticFiles::Target> StaticFiles::FindTarget(std::string_view cleaned) const {
  if (cleaned == "/favicon.ico" || cleaned == "/robots.txt") {
    std::string_view name = cleaned.substr(1);
    if (auto target = Lookup(std::string(name))) return target;
    for (const Folder& folder : folders_) {
      if (auto target = Lookup(JoinClean(folder.path, name))) return target;
    }
    return std::nullopt;
  }
  for (const Folder& folder : folders_) {
    if (!MatchesPrefix(cleaned, folder.prefix)) continue;
    std::string_view rest = cleaned.substr(folder.prefix.size());
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (auto target = Lookup(JoinClean(folder.path, rest))) return target;
  }
  return std::nullopt;
}

void StaticFiles::ServeFolder(const http::Request& request, http::ResponseWriter& writer,
                              const Target& folder, const ForbiddenPage& forbidden) {
  if (!request.path.empty() && request.path.back() == '/') {
    std::optional<Target> index = Lookup(JoinClean(folder.path, "index.html"));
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
  if (writer.header().empty() && !writer.status_fixed() && !MayNarrow(request.headers)) {
    return ServeWhole(request, writer, cached);
  }
  http::HeaderMap& header = writer.header();
  if (!cached.encoding.empty()) header.Set("Content-Encoding", cached.encoding);
  if (!header.Has("Content-Type")) header.Set("Content-Type", cached.content_type);
  http::ServeContent(request, writer, path, stamp.modified_seconds(), cached.bytes);
}

}  // namespace pergola::web
