#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/compression.hpp"

#include "web/static_files/static_cache.hpp"

namespace pergola::http {
class ResponseWriter;
struct Request;
}  // namespace pergola::http

// The static-file step of the request road: GET and HEAD requests for a path under a static URL
// prefix ("/static" by default), or for "/favicon.ico" and "/robots.txt", are answered from files
// on disk through the process's static-file cache. A path that names nothing on disk is left to
// the routes.
//
//   web::StaticFiles files(settings);  // once, at start
//   context.response().AnswerDirectly([&](http::ResponseWriter& writer) {
//     return files.Serve(context.request(), writer, [&] { ServeErrorPage(context, "403", log); });
//   });
//   if (!context.response().started()) ...route the request...
namespace pergola::web {

struct Settings;

// Reads "StaticDir", "DirectoryIndex", "EnableGzip", "StaticExtensionsToGzip", "includedMethods"
// and the run mode (a warning line in "dev" for a file that cannot be read) from the settings,
// which it keeps a reference to and which must outlive it. The static-folder map is read once, at
// construction, and has no order.
// Thread-safe: any number of requests may be served at once; the only shared state is the
// cache, which locks itself.
class StaticFiles {
 public:
  // Serves the 403 error page for the request being served (the road's error-page operation).
  using ForbiddenPage = std::function<void()>;

  explicit StaticFiles(const Settings& settings);

  // Serves `request` when it is a GET or HEAD (exactly those names) for a static path that names
  // an existing entry, and returns true; returns false, having written nothing, otherwise. The
  // answer is one of: the file (200, 206, 304, 412 or 416 per the content-serving rules); the 403
  // page through `forbidden` for a folder without a usable "index.html"; with "DirectoryIndex"
  // the folder's redirect, listing or its error; or a plain "404 page not found" for a file that
  // exists but cannot be read. Afterwards writer.status() holds the status given.
  bool Serve(const http::Request& request, http::ResponseWriter& writer,
             const ForbiddenPage& forbidden);

  StaticFileCache& cache() { return cache_; }

 private:
  // An existing entry that a request names, with what the file system reported for it.
  struct Target {
    std::string path;
    struct stat info {};
  };

  // A static folder: its URL prefix and its path, cleaned.
  struct Folder {
    std::string prefix;
    std::string path;
  };

  static std::optional<Target> Lookup(std::string path);
  std::optional<Target> FindTarget(std::string_view cleaned) const;
  void ServeFolder(const http::Request& request, http::ResponseWriter& writer, const Target& folder,
                   const ForbiddenPage& forbidden);
  http::ContentEncoding EncodingFor(const http::Request& request, std::string_view path) const;
  void ServeFile(const http::Request& request, http::ResponseWriter& writer,
                 const std::string& path, const FileStamp& stamp);

  const Settings& settings_;
  std::vector<Folder> folders_;  // the static-folder map, read once
  StaticFileCache cache_;
};

}  // namespace pergola::web
