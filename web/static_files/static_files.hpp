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
//   web::StaticFiles files(web::StaticFilesOptions::From(settings));  // once, at start
//   if (files.Serve(request, writer, [&] { ServeErrorPage(context, "403", log); })) return;
//   ...route the request...
namespace pergola::web {

struct Settings;

struct StaticFilesOptions {
  struct Folder {
    std::string prefix;  // URL prefix: begins with "/", no trailing "/" unless it is "/"
    std::string folder;  // relative to the working directory unless absolute; may be empty
  };
  // The static-folder map; it has no order.
  std::vector<Folder> folders{{"/static", "static"}};
  bool directory_index = false;                                // "DirectoryIndex"
  bool enable_gzip = false;                                    // "EnableGzip"
  std::vector<std::string> extensions_to_gzip{".css", ".js"};  // "StaticExtensionsToGzip"
  std::vector<std::string> gzip_methods{"GET"};                // "includedMethods", upper case
  bool dev = false;  // run mode "dev": a warning line for a file that cannot be read

  // The options that `settings` give: "StaticDir", "DirectoryIndex", "EnableGzip",
  // "StaticExtensionsToGzip", "includedMethods" and the run mode.
  static StaticFilesOptions From(const Settings& settings);
};

// Thread-safe: any number of requests may be served at once; the only shared state is the
// cache, which locks itself.
class StaticFiles {
 public:
  // Raises the 403 error page for the request being served (the road's error-page operation).
  using ForbiddenPage = std::function<void()>;

  explicit StaticFiles(StaticFilesOptions options);

  // Serves `request` when it is a GET or HEAD (exactly those names) for a static path that names
  // an existing entry, and returns true; returns false, having written nothing, otherwise. The
  // answer is one of: the file (200, 206, 304, 412 or 416 per the content-serving rules); the 403
  // page through `forbidden` for a folder without a usable "index.html"; with "DirectoryIndex"
  // the folder's redirect, listing or its error; or a plain "404 page not found" for a file that
  // exists but cannot be read. Afterwards writer.status() holds the status given.
  bool Serve(const http::Request& request, http::ResponseWriter& writer,
             const ForbiddenPage& forbidden);

  const StaticFilesOptions& options() const { return options_; }
  StaticFileCache& cache() { return cache_; }

 private:
  // An existing entry that a request names, with what the file system reported for it.
  struct Target {
    std::string path;
    struct stat info {};
  };

  static std::optional<Target> Lookup(std::string path);
  std::optional<Target> FindTarget(const std::string& cleaned) const;
  void ServeFolder(const http::Request& request, http::ResponseWriter& writer, const Target& folder,
                   const ForbiddenPage& forbidden);
  http::ContentEncoding EncodingFor(const http::Request& request, std::string_view path) const;
  void ServeFile(const http::Request& request, http::ResponseWriter& writer,
                 const std::string& path, const FileStamp& stamp);

  StaticFilesOptions options_;
  StaticFileCache cache_;
};

}  // namespace pergola::web
