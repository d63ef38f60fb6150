#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

// Content types by file-name extension, for static files.
//
// The process-wide table is filled once at start by InstallMimeTypes(): first the platform's own
// entries (the operating system's mime.types file), then the framework's fixed list of pairs,
// each of which replaces the platform's entry for the same extension. Afterwards it is only read,
// without locks, by any number of threads.
//
//   http::InstallMimeTypes();
//   http::TypeByExtension(".css");  // "text/css; charset=utf-8"
namespace pergola::http {

// One pair of the framework's fixed list: an extension (".css", lower case) and a media type as
// the list holds it ("text/css"; the charset rule is applied when the pair is entered).
struct MimePair {
  std::string_view extension;
  std::string_view type;
};

// The framework's fixed list, sorted by extension; every extension appears once.
std::span<const MimePair> BuiltinMimeTypes();

// True when `type` is a media type: a type and a subtype of token characters separated by "/",
// optionally followed by parameters ("; name=value", the value a token or a quoted string).
bool IsValidMediaType(std::string_view type);

// The extension of the last path element of `path`: from its last "." to the end (".css" of
// "static/css/site.css"); empty when that element holds no ".". The view points into `path`.
std::string_view FileExtension(std::string_view path);

// A table from extension to content type. Not thread-safe while it is being filled; any number
// of threads may read a table that nobody writes.
class MimeTypeTable {
 public:
  // Enters the pair, replacing an earlier entry for the same extension. A type that begins with
  // "text/" and names no charset gets "; charset=utf-8" appended. Returns false, and enters
  // nothing, when `type` is not a valid media type or `extension` does not begin with ".".
  bool Add(std::string_view extension, std::string_view type);

  // Enters the pairs of a text in the mime.types format: per line a media type followed by its
  // extensions without the dot, separated by blanks or tabs; "#" starts a comment.
  void AddMimeTypesText(std::string_view text);

  // The content type for an extension (".css"), looked up as written, then in lower case; empty
  // when the table has none. The view stays valid as long as the table is not changed.
  std::string_view Find(std::string_view extension) const;

  std::size_t size() const { return types_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> types_;
};

// Where the operating system keeps its table of media types.
inline constexpr std::string_view kPlatformMimeTypesFile = "/etc/mime.types";

// Builds the process-wide table: the entries of `platform_file` when it can be read (a missing
// or unreadable file is no error), then every pair of BuiltinMimeTypes() over them. Called by
// the start-up code before serving begins; not thread-safe against concurrent lookups.
void InstallMimeTypes(std::string_view platform_file = kPlatformMimeTypesFile);

// The process-wide table's type for `extension` (see MimeTypeTable::Find); empty before
// InstallMimeTypes() has run and for an extension no table knows. Thread-safe once installed.
std::string_view TypeByExtension(std::string_view extension);

}  // namespace pergola::http
