/*
 * Serves a folder as an HTML list of its entries. ServeDirectory redirects paths without a
 * trailing "/", rejects ".." elements, then opens and reads the folder and sets Last-Modified.
 * After evaluating the conditional headers, it writes the sorted, escaped links. Failures become
 * plain-text 400, 403, 404 or 500 answers.
 */
#include "web/static_files/directory_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/ascii.hpp"
#include "base/file.hpp"
#include "http/conditional.hpp"
#include "http/date.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "http/serve_content.hpp"
#include "http/url.hpp"
#include "logs/error_log.hpp"
#include "tmpl/escape_html.hpp"

namespace pergola::web {
namespace {

// Lets the unique_ptr close the folder on every return path of ServeDirectory.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Listing {
  std::vector<std::string> names;  // folders end in "/"
  int error = 0;                   // errno of a failed read
};

bool IsFolder(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  // Only links and entries of unknown type need a stat call; a failed stat counts as not a folder.
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};  // symbolic links are followed to what they name
  return ::stat((folder + "/" + entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Listing ReadEntries(DIR* dir, const std::string& folder) {
  Listing listing;
  for (;;) {
    // readdir returns nullptr both at the end and on failure; clearing errno first means a zero
    // error marks the end.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      listing.error = errno;
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (IsFolder(folder, *entry)) name += '/';
    listing.names.push_back(std::move(name));
  }
  // Sorted by bytes, with the "/" of folders counted as part of the name.
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

std::string ListingPage(const std::vector<std::string>& names) {
  std::string page =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const std::string& name : names) {
    page += "<a href=\"";
    // The href is first percent-escaped as a relative path, so a ":" is escaped and "a b:c/"
    // becomes "a%20b%3Ac/", then HTML-escaped; the visible text is only HTML-escaped.
    tmpl::EscapeHtml(EscapeUrlPath(name, true), page);
    page += "\">";
    tmpl::EscapeHtml(name, page);
    page += "</a>\n";
  }
  page += "</pre>\n";
  return page;
}

bool HasDotDotElement(std::string_view path) {
  // Only an element that is exactly ".." counts; "a..b" does not.
  for (std::string_view element : base::Split(path, '/')) {
    if (element == "..") return true;
  }
  return false;
}

void Redirect(const http::Request& request, http::ResponseWriter& writer) {
  // The target keeps the query and adds the missing "/", so the listing's relative links resolve
  // inside the folder; only GET requests get the short HTML body.
  std::string location = EscapeUrlPath(http::CleanPath(request.path) + "/", false);
  if (!request.raw_query.empty()) location += "?" + request.raw_query;
  writer.header().Set("Location", location);
  writer.header().Set("Content-Type", "text/html; charset=utf-8");
  writer.GiveStatus(302);
  if (request.method != "GET") return;
  std::string body = "<a href=\"";
  tmpl::EscapeHtml(location, body);
  body += "\">Found</a>.\n\n";
  writer.Write(body);
}

void WriteOpenError(http::ResponseWriter& writer, int error) {
  // Permission errors become 403, missing paths 404 and anything else 500.
  if (error == EACCES || error == EPERM) return http::WritePlainError(writer, 403, "403 Forbidden");
  if (error == ENOENT || error == ENOTDIR) {
    return http::WritePlainError(writer, 404, "404 page not found");
  }
  http::WritePlainError(writer, 500, "500 Internal Server Error");
}

}  // namespace

void ServeDirectory(const http::Request& request, http::ResponseWriter& writer,
                    const std::string& folder, std::time_t modified) {
  if (request.path.empty() || request.path.back() != '/') return Redirect(request, writer);
  if (HasDotDotElement(request.path)) {
    return http::WritePlainError(writer, 400, "invalid URL path");
  }
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  // errno is read at once, before any other call can change it.
  if (dir == nullptr) return WriteOpenError(writer, errno);
  Listing listing = ReadEntries(dir.get(), folder);
  if (listing.error != 0) {
    logs::ServerErrorLog("HTTP").Write("http: error reading directory: " +
                                       base::ErrnoText(listing.error));
    return http::WritePlainError(writer, 500, "Error reading directory");
  }
  if (modified != 0) {
    std::string date;
    http::AppendHttpDate(modified, date);
    writer.header().Set("Last-Modified", std::move(date));
  }
  // Last-Modified is set before the status is given for any of these outcomes.
  switch (http::EvaluatePreconditions(request.method, request.headers, modified)) {
    case http::Precondition::kNotModified:
      return writer.GiveStatus(304);
    case http::Precondition::kPreconditionFailed:
      return writer.GiveStatus(412);
    case http::Precondition::kProceed:
      break;
  }
  writer.header().Set("Content-Type", "text/html; charset=utf-8");
  writer.GiveStatus(200);
  writer.Write(ListingPage(listing.names));
}

std::string EscapeUrlPath(std::string_view path, bool relative) {
  // Letters, digits and the listed marks pass, and ":" passes only for non-relative paths. Every
  // other byte becomes "%" and two upper-case hex digits, so a blank becomes "%20". The unsigned
  // cast keeps bytes above 0x7F from being shifted as negative values, so 0xC3 gives "%C3".
  static constexpr char kHex[] = "0123456789ABCDEF";
  constexpr std::string_view kKept = "-._~!$&'()*+,;=@/";
  std::string out;
  for (char c : path) {
    bool keep = base::IsAlpha(c) || base::IsDigit(c) || kKept.find(c) != std::string_view::npos ||
                (c == ':' && !relative);
    if (keep) {
      out += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace pergola::web
