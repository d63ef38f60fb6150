/*
 * Drives a running webapp through its static-file serving over real HTTP connections: files are
 * written into a temporary working folder, the app is started with a configuration, and each
 * answer is checked field by field. StaticFilesTest's SetUp writes the shared style sheet with a
 * fixed modification time plus two files holding the secret outside the static folder. Each
 * fixture test then calls Start once, because Send and Get use the connection Start opens. Most
 * tests reuse that one keep-alive connection, so a wrongly framed answer also spoils the next one
 * read. Helpers decode compressed bodies with zlib and check the framework's HTML error pages.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/http_bodies.hpp"

namespace pergola::e2e {
namespace {

namespace fs = std::filesystem;

// Seconds since the epoch stamped on site.css by SetUp; kFileDate is the text the tests expect in
// Last-Modified for it, so the two must change together.
constexpr std::time_t kFileTime = 1614834367;
constexpr std::string_view kFileDate = "Thu, 04 Mar 2021 05:06:07 GMT";
// Written to secret.txt and to main in the working folder, both outside static; the traversal
// tests check that this text never appears in an answer body.
constexpr std::string_view kSecret = "the secret outside the static folder";

// Messages of the framework's 404, 405 and 403 pages; ExpectErrorPage only looks for them
// somewhere in the body, so the markup around them may change.
constexpr std::string_view kNotFoundMessage =
    "<br>The page you have requested has flown the coop.<br>Perhaps you are here because:<br><br>"
    "<ul><br>The page has moved<br>The page no longer exists<br>You were looking for your puppy "
    "and got lost<br>You like 404 pages</ul>";
constexpr std::string_view kMethodMessage =
    "<br>The method you have requested Not Allowed.<br>Perhaps you are here because:<br><br><ul>"
    "<br>The method specified in the Request-Line is not allowed for the resource identified by "
    "the Request-URI<br>The response MUST include an Allow header containing a list of valid "
    "methods for the requested resource.</ul>";
constexpr std::string_view kForbiddenMessage =
    "<br>The page you have requested is forbidden.<br>Perhaps you are here because:<br><br><ul>"
    "<br>Your address may be blocked<br>The site may be disabled<br>You need to log in</ul>";

// 1234 bytes of style-sheet-like text whose every position differs from its neighbours, so a
// range from the wrong offset shows.
std::string SiteCss() {
  // Appends "a0{x:1}\n", "a1{x:1}\n" and so on until there are at least 1234 bytes, then cuts to
  // exactly 1234, the total the tests expect in Content-Length and Content-Range.
  std::string css;
  for (int i = 0; css.size() < 1234; ++i) css += "a" + std::to_string(i) + "{x:1}\n";
  css.resize(1234);
  return css;
}

void SetFileTime(const fs::path& path, std::time_t seconds) {
  // Access and modification time are both set to whole seconds; an ASSERT in a void helper only
  // returns from the helper, so a failure is recorded but the caller goes on.
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Decompresses with zlib's `window_bits` (16 + 15: gzip, 15: zlib, -15: raw deflate).
std::string InflateWith(std::string_view compressed, int window_bits) {
  z_stream stream{};
  // A failed init returns a marker that no expected body equals, so the comparison fails visibly.
  if (inflateInit2(&stream, window_bits) != Z_OK) return "<inflateInit2 failed>";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  int result = Z_OK;
  // Each round drains up to 4096 bytes of output, and the count written is the buffer size minus
  // what stays free; Z_OK continues, Z_STREAM_END ends as success, any other code as failure.
  while (result == Z_OK) {
    char buffer[4096];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  // Only a complete stream counts; output from a stream that stopped early is replaced by the
  // marker.
  return result == Z_STREAM_END ? out : "<broken compressed stream>";
}

// The body decoded by its content coding; "deflate" is taken in either the zlib or raw form.
std::string Inflate(std::string_view body, std::string_view encoding) {
  // An empty encoding means the answer was sent plain, so the body is compared as it is.
  if (encoding.empty()) return std::string(body);
  if (encoding == "gzip") return InflateWith(body, 16 + MAX_WBITS);
  // Tries the zlib-wrapped form first and, when that yields the "<broken" marker, the raw form
  // with negative window bits; a raw deflate body fails the zlib header check and is then read the
  // second way.
  std::string zlib_form = InflateWith(body, MAX_WBITS);
  return zlib_form.starts_with("<broken") ? InflateWith(body, -MAX_WBITS) : zlib_form;
}

// The framework's error page for `status`: its type, title, heading, message and home link.
void ExpectErrorPage(const std::optional<Response>& response, int status, std::string_view title,
                     std::string_view message) {
  // Every check below dereferences the response, so a missing one stops the helper here.
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, status) << response->raw;
  EXPECT_EQ(response->Field("Content-Type"), "text/html; charset=utf-8");
  const std::string& page = response->body;
  // The page starts with a newline before the doctype; on failure the first 40 bytes are shown.
  EXPECT_TRUE(page.starts_with("\n<!DOCTYPE html>")) << page.substr(0, 40);
  EXPECT_NE(page.find("<title>" + std::string(title) + "</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<h1>" + std::string(title) + "</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find(message), std::string::npos) << page;
  // The Home link is found by its closing text, then the last "<a " before it; the cut between
  // them holds the tag's attributes, whose order is not fixed, so href and title are searched
  // separately.
  std::size_t link_end = page.find(">Go Home</a>");
  ASSERT_NE(link_end, std::string::npos) << page;
  std::string link = page.substr(page.rfind("<a ", link_end), link_end - page.rfind("<a ", link_end));
  EXPECT_NE(link.find("href=\"/\""), std::string::npos) << link;
  EXPECT_NE(link.find("title=\"Home\""), std::string::npos) << link;
}

void ExpectNotFoundPage(const std::optional<Response>& response) {
  ExpectErrorPage(response, 404, "Not Found", kNotFoundMessage);
}

class StaticFilesTest : public ::testing::Test {
 protected:
  // Runs before the test body, so files a test writes afterwards come on top of these; main in the
  // working folder holds the secret too, and /static/../main checks it is not served.
  void SetUp() override {
    dir_.Write("static/css/site.css", SiteCss());
    SetFileTime(dir_.path() / "static/css/site.css", kFileTime);
    dir_.Write("secret.txt", kSecret);
    dir_.Write("main", kSecret);
  }

  // Must be called before Send or Get, as connection_ is empty until then; `conf` is added to the
  // configuration the app starts with.
  void Start(std::string_view conf = "") {
    started_ = StartWithConf(dir_, conf);
    connection_ = std::make_unique<Connection>(started_.port);
  }

  // Sends on the test's one keep-alive connection, so a wrong length breaks the next answer.
  std::optional<Response> Send(std::string_view method, std::string_view target,
                               std::string_view fields = "") {
    // A failed send gives nullopt, which callers turn into a failure with ASSERT_TRUE; Read is
    // told whether the request was HEAD, the one method here whose answer states a length it does
    // not send.
    if (!connection_->Send(Request(method, target, fields))) return std::nullopt;
    return connection_->Read(method == "HEAD");
  }
  std::optional<Response> Get(std::string_view target, std::string_view fields = "") {
    return Send("GET", target, fields);
  }

  // Destroyed in reverse order: connection_ before started_, and both before dir_, the folder the
  // app serves from.
  TempDir dir_;
  Started started_;
  std::unique_ptr<Connection> connection_;
};

// One connection carries GET, HEAD, a single range, an unsatisfiable range, a multi-range and a
// conditional GET, so each answer's framing is proved by the next one parsing.
TEST_F(StaticFilesTest, ServesAFileWithItsLengthTypeDateAndRanges) {
  Start();
  auto got = Get("/static/css/site.css");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->Field("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(got->Field("Content-Length"), "1234");
  EXPECT_EQ(got->Field("Accept-Ranges"), "bytes");
  EXPECT_EQ(got->Field("Last-Modified"), kFileDate);
  EXPECT_EQ(got->body, SiteCss());

  auto head = Send("HEAD", "/static/css/site.css");
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 200);
  // HEAD must carry as many fields as GET; they are counted rather than compared one by one.
  EXPECT_EQ(head->fields.size(), got->fields.size()) << head->raw;
  EXPECT_EQ(head->Field("Content-Length"), "1234");
  EXPECT_EQ(head->Field("Last-Modified"), kFileDate);
  EXPECT_TRUE(head->raw.ends_with("\r\n\r\n"));
  // Any body bytes after the HEAD answer would be read as the start of this one.
  auto after = Get("/static/css/site.css", "Range: bytes=0-9\r\n");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 206) << after->status_line;
  EXPECT_EQ(after->Field("Content-Range"), "bytes 0-9/1234");
  EXPECT_EQ(after->Field("Content-Length"), "10");
  EXPECT_EQ(after->body, SiteCss().substr(0, 10));

  // 5000 lies past the end of the 1234-byte file, so no byte can be sent: 416, with * in place of
  // a range and the total after the slash.
  auto beyond = Get("/static/css/site.css", "Range: bytes=5000-\r\n");
  ASSERT_TRUE(beyond.has_value());
  EXPECT_EQ(beyond->status, 416);
  EXPECT_EQ(beyond->Field("Content-Range"), "bytes */1234");
  EXPECT_EQ(beyond->Field("Content-Length"), std::to_string(beyond->body.size()));

  // Two ranges give a multipart body: the boundary is read from Content-Type, each part has its
  // own Content-Range, a blank line and its bytes, and the body closes with the boundary and two
  // dashes.
  auto several = Get("/static/css/site.css", "Range: bytes=0-1,100-102\r\n");
  ASSERT_TRUE(several.has_value());
  EXPECT_EQ(several->status, 206);
  std::string type = several->Field("Content-Type").value_or("");
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary=")) << type;
  std::string boundary = type.substr(type.find('=') + 1);
  const std::string& parts = several->body;
  EXPECT_EQ(parts.find("--" + boundary + "\r\n"), 0u) << parts;
  EXPECT_NE(parts.find("Content-Range: bytes 0-1/1234\r\n\r\n" + SiteCss().substr(0, 2) + "\r\n"),
            std::string::npos) << parts;
  EXPECT_NE(parts.find("Content-Range: bytes 100-102/1234\r\n\r\n" + SiteCss().substr(100, 3)),
            std::string::npos) << parts;
  EXPECT_TRUE(parts.ends_with("--" + boundary + "--\r\n")) << parts;

  // The framing held for every answer above when this one still parses.
  auto last = Get("/static/css/site.css", "If-Modified-Since: " + std::string(kFileDate) + "\r\n");
  ASSERT_TRUE(last.has_value());
  // A 304 repeats the modification time but states neither type nor length, since no body follows
  // it.
  EXPECT_EQ(last->status, 304);
  EXPECT_EQ(last->Field("Last-Modified"), kFileDate);
  EXPECT_FALSE(last->Field("Content-Type").has_value()) << last->raw;
  EXPECT_FALSE(last->Field("Content-Length").has_value()) << last->raw;
}

// Each case is sent as GET and, unless it gives 304 or 412, again as HEAD with the same fields,
// whose Content-Length must equal the GET body's size.
TEST_F(StaticFilesTest, PreconditionsAndRangeSetsOnTheModificationTime) {
  Start();
  const std::string later = "Fri, 05 Mar 2021 00:00:00 GMT";
  const std::string earlier = "Wed, 03 Mar 2021 00:00:00 GMT";
  struct Case {
    std::string fields;
    int status;
    std::string body;  // the GET body; a HEAD's Content-Length must match it
  };
  const std::string css = SiteCss();
  // Worked ranges: bytes=1200-5000 is clipped to the file end, 34 bytes from 1200; bytes=-4 is the
  // last four, from 1234 - 4 = 1230; If-Range with a date before the file's time drops the range
  // and sends the whole file.
  for (const Case& c : {
           Case{"If-Modified-Since: " + later + "\r\n", 304, ""},
           Case{"If-Modified-Since: " + earlier + "\r\n", 200, css},
           Case{"If-None-Match: *\r\n", 304, ""},
           Case{"If-None-Match: \"abc\"\r\n", 200, css},
           Case{"If-Match: \"abc\"\r\n", 412, ""},
           Case{"If-Unmodified-Since: " + earlier + "\r\n", 412, ""},
           Case{"Range: bytes=1200-5000\r\n", 206, css.substr(1200)},
           Case{"Range: bytes=-4\r\n", 206, css.substr(1230)},
           Case{"Range: bytes=0-1000,0-1000\r\n", 200, css},  // more than the file: ignored
           Case{"Range: bytes=0-9\r\nIf-Range: " + earlier + "\r\n", 200, css},
       }) {
    SCOPED_TRACE(c.fields);
    auto got = Get("/static/css/site.css", c.fields);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->body.size(), c.body.size());
    EXPECT_EQ(got->body, c.body);
    // For 304 and 412 no HEAD is sent; their GET only has to show it did not state the file's full
    // length.
    if (c.status != 304 && c.status != 412) {
      auto head = Send("HEAD", "/static/css/site.css", c.fields);
      ASSERT_TRUE(head.has_value());
      EXPECT_EQ(head->status, c.status);
      EXPECT_EQ(head->Field("Content-Length"), std::to_string(c.body.size()));
    } else {
      EXPECT_NE(got->Field("Content-Length"), "1234");
    }
  }
}

TEST_F(StaticFilesTest, OnlyGetAndHeadReachTheFiles) {
  Start();
  // POST, PUT, OPTIONS and DELETE on a file fall through to the 404 page, while a lower-case get
  // is answered 405, so method names are matched case for case.
  for (std::string_view method : {"POST", "PUT", "OPTIONS", "DELETE"}) {
    SCOPED_TRACE(method);
    ExpectNotFoundPage(Send(method, "/static/css/site.css"));
  }
  ExpectErrorPage(Send("get", "/static/css/site.css"), 405, "Method Not Allowed", kMethodMessage);
}

TEST_F(StaticFilesTest, PathFormsNameTheFileAndNothingOutsideTheFolder) {
  dir_.Write("static/img/logo.txt", "logo");
  Start();
  // Doubled slashes, dot segments, a trailing slash and a percent-encoded letter all name
  // site.css.
  for (std::string_view target : {"//static//css/./site.css", "/static/img/../css/site.css",
                                  "/static/css/site.css/", "/static/css/%73ite.css"}) {
    SCOPED_TRACE(target);
    auto got = Get(target);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, SiteCss());
  }
  // Encoded and backslash traversal, NUL bytes, wrong prefixes and a missing file must each give
  // the 404 page and never the secret.
  for (std::string_view target :
       {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/css/..%2F..%2Fsecret.txt",
        "/static/%2E%2E%2Fsecret.txt", "/static/..%5Csecret.txt", "/static/..\\secret.txt",
        "/static/../main", "/static/css/site.css%00", "/static/css/site.css%00.txt",
        "/x/static/css/site.css", "/staticx/site.css", "/static/missing.css"}) {
    SCOPED_TRACE(target);
    auto got = Get(target);
    ExpectNotFoundPage(got);
    // Checked again because an ASSERT inside ExpectNotFoundPage only ends that helper.
    if (got) {
      EXPECT_EQ(got->body.find(kSecret), std::string::npos);
    }
  }
}

TEST_F(StaticFilesTest, FoldersAreForbiddenUnlessASlashAsksForTheirIndex) {
  dir_.Write("static/index.html", "<p>index</p>");
  dir_.MakeDir("static/empty");
  // A folder named index.html is not taken as an index file, so /static/odd/ stays forbidden.
  dir_.MakeDir("static/odd/index.html");
  Start();
  for (std::string_view target : {"/static/", "//static//", "/static/./"}) {
    SCOPED_TRACE(target);
    auto index = Get(target);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->Field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(index->body, "<p>index</p>");
  }
  // Without a trailing slash even static, which has an index, is forbidden; with DirectoryIndex
  // not configured no redirect Location is sent.
  for (std::string_view target : {"/static", "/static/css", "/static/css/", "/static/empty/",
                                  "/static/odd/"}) {
    SCOPED_TRACE(target);
    auto got = Get(target);
    ExpectErrorPage(got, 403, "Forbidden", kForbiddenMessage);
    if (got) {
      EXPECT_FALSE(got->Field("Location").has_value());
    }
  }
}

TEST_F(StaticFilesTest, RootFilesComeFromTheWorkingFolderFirst) {
  dir_.Write("favicon.ico", "icon of the working folder");
  dir_.Write("static/favicon.ico", "icon of the static folder");
  dir_.Write("static/robots.txt", "User-agent: *\n");
  Start();
  // The working folder's icon wins though static has its own; /static/favicon.ico still reaches
  // the static one.
  auto icon = Get("/favicon.ico");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->Field("Content-Type"), "image/x-icon");
  EXPECT_EQ(icon->body, "icon of the working folder");
  auto own = Get("/static/favicon.ico");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->body, "icon of the static folder");
  // robots.txt is absent from the working folder, so the root request is served from static.
  auto robots = Get("/robots.txt");
  ASSERT_TRUE(robots.has_value());
  EXPECT_EQ(robots->Field("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(robots->body, "User-agent: *\n");

  // With both icons gone the root request has nowhere to fall back and gets the 404 page.
  fs::remove(dir_.path() / "favicon.ico");
  fs::remove(dir_.path() / "static/favicon.ico");
  ExpectNotFoundPage(Get("/favicon.ico"));
}

TEST_F(StaticFilesTest, ContentTypesFromTheExtensionElseFromTheContent) {
  // NOTES.CSS shows the extension is matched in any case; README and page.zzqx have no known
  // extension, so their type is expected to come from their content.
  dir_.Write("static/NOTES.CSS", "p{}");
  dir_.Write("static/README", "just words\n");
  dir_.Write("static/page.zzqx", "<!DOCTYPE html><p>hi</p>");
  dir_.Write("static/logo", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  dir_.Write("static/data.json", "{}");
  Start();
  struct Case {
    std::string_view target;
    std::string_view type;
  };
  for (const Case& c : {Case{"/static/NOTES.CSS", "text/css; charset=utf-8"},
                        Case{"/static/README", "text/plain; charset=utf-8"},
                        Case{"/static/page.zzqx", "text/html; charset=utf-8"},
                        Case{"/static/logo", "image/png"},
                        Case{"/static/data.json", "application/json"}}) {
    SCOPED_TRACE(c.target);
    auto got = Get(c.target);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->Field("Content-Type"), c.type);
  }
}

TEST_F(StaticFilesTest, AChangedFileIsServedFreshAndAnUnchangedOneFromMemory) {
  Start();
  fs::path file = dir_.path() / "static/css/site.css";
  ASSERT_EQ(Get("/static/css/site.css")->body, SiteCss());

  // The new text is 19 bytes against 1234, so the size alone marks the copy stale even with the
  // old time restored.
  dir_.Write("static/css/site.css", "longer? no, shorter");
  SetFileTime(file, kFileTime);
  EXPECT_EQ(Get("/static/css/site.css")->body, "longer? no, shorter");

  // Same length as the next text, 20 bytes, but a time 60 seconds later, so the time alone marks
  // the copy stale.
  dir_.Write("static/css/site.css", "same size, new time!");
  SetFileTime(file, kFileTime + 60);
  EXPECT_EQ(Get("/static/css/site.css")->body, "same size, new time!");

  // Same size and the same time: the copy in memory is still taken as current.
  dir_.Write("static/css/site.css", "same size, same time");
  SetFileTime(file, kFileTime + 60);
  EXPECT_EQ(Get("/static/css/site.css")->body, "same size, new time!");
}

TEST_F(StaticFilesTest, AnEntryThatCannotBeOpenedGetsThePlainNotFound) {
  // A socket exists for every user, root included, yet opening it fails.
  fs::create_directories(dir_.path() / "static");
  std::string socket_path = (dir_.path() / "static/socket.css").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  dir_.Write("static/locked.css", "locked");
  // No permission bits at all; whether opening it fails depends on the user, which the probe below
  // finds out.
  fs::permissions(dir_.path() / "static/locked.css", fs::perms::none);
  Start();

  std::vector<std::string> targets = {"/static/socket.css"};
  // Root reads a file without permission bits; only check it where the bits hold.
  if (int probe = ::open((dir_.path() / "static/locked.css").c_str(), O_RDONLY); probe >= 0) {
    ::close(probe);
  } else {
    targets.push_back("/static/locked.css");
  }
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    for (int attempt = 0; attempt < 2; ++attempt) {  // nothing is cached for a failure
      auto got = Get(target);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->status, 404);
      // An entry that exists but cannot be opened gets a plain-text 404 with nosniff, not the
      // framework's HTML page that a missing file gets.
      EXPECT_EQ(got->Field("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(got->Field("X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(got->body, "404 page not found\n");
    }
  }
  ::close(fd);
}

TEST_F(StaticFilesTest, ErrorPagesForEveryRoadThatRaisesThem) {
  Start();
  auto missing = Get("/no/such/page");
  ExpectNotFoundPage(missing);
  // HEAD on a missing page keeps the HTML type but ends at the blank line, or the FETCH answer
  // after it would not parse.
  auto head = Send("HEAD", "/no/such/page");
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(head->Field("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(head->raw.ends_with("\r\n\r\n"));
  ExpectErrorPage(Send("FETCH", "/"), 405, "Method Not Allowed", kMethodMessage);
  ExpectErrorPage(Get("/static"), 403, "Forbidden", kForbiddenMessage);
  if (missing) {
    // The 404 page also carries a "Powered by" line, checked only when the answer arrived.
    EXPECT_NE(missing->body.find("Powered by"), std::string::npos);
  }
}

TEST_F(StaticFilesTest, DirectoryIndexRedirectsAndLists) {
  dir_.Write("static/css/b.css", "b");
  dir_.MakeDir("static/css/a-folder");
  Start("DirectoryIndex = true\n");
  // With DirectoryIndex on, a folder named without a slash is redirected with 302 to the slash
  // form, keeping the query string.
  auto redirect = Get("/static/css?v=1&w=2");
  ASSERT_TRUE(redirect.has_value());
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->Field("Location"), "/static/css/?v=1&w=2");
  // Doubled slashes and dot segments are dropped from the Location, giving the clean path.
  auto plain = Get("//static/./css");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->Field("Location"), "/static/css/");

  auto listing = Get("/static/css/");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->status, 200);
  EXPECT_EQ(listing->Field("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(listing->Field("Last-Modified").has_value());
  const std::string& page = listing->body;
  std::size_t folder = page.find("<a href=\"a-folder/\">a-folder/</a>");
  std::size_t file_b = page.find("<a href=\"b.css\">b.css</a>");
  std::size_t file_site = page.find("<a href=\"site.css\">site.css</a>");
  ASSERT_NE(folder, std::string::npos) << page;
  ASSERT_NE(file_b, std::string::npos) << page;
  ASSERT_NE(file_site, std::string::npos) << page;
  // The listing shows folders before files, and the files by name: a-folder/, then b.css, then
  // site.css.
  EXPECT_LT(folder, file_b);
  EXPECT_LT(file_b, file_site);
  EXPECT_NE(page.find("<pre>"), std::string::npos);

  // Sent on a fresh connection so the fixture's one is untouched: a raw dot-dot segment gets 400
  // "invalid URL path", and the file is still served on the old connection afterwards.
  auto dotdot = RoundTrip(started_.port, "GET /static/css/../css/ HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(dotdot.has_value());
  EXPECT_EQ(dotdot->status, 400);
  EXPECT_EQ(dotdot->body, "invalid URL path\n");
  EXPECT_EQ(Get("/static/css/site.css")->body, SiteCss());
}

TEST(StaticDirTest, ABareFolderNameReplacesTheDefaultMap) {
  TempDir dir;
  dir.Write("assets/app.css", "a{}");
  dir.Write("files/report.txt", "numbers");
  dir.Write("static/css/site.css", SiteCss());
  // StaticDir entries are separated by spaces: a bare name serves that folder under its own name,
  // prefix:folder maps a URL prefix to a folder; setting it replaces the default map, so /static
  // and /files become 404.
  Started started = StartWithConf(dir, "StaticDir = assets download:files\n");
  auto bare = RoundTrip(started.port, Request("GET", "/assets/app.css"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->status, 200);
  EXPECT_EQ(bare->body, "a{}");
  auto mapped = RoundTrip(started.port, Request("GET", "/download/report.txt"));
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ(mapped->status, 200);
  EXPECT_EQ(mapped->body, "numbers");
  ExpectNotFoundPage(RoundTrip(started.port, Request("GET", "/static/css/site.css")));
  ExpectNotFoundPage(RoundTrip(started.port, Request("GET", "/files/report.txt")));
}

TEST_F(StaticFilesTest, CompressionFollowsTheEndingsAndAcceptEncoding) {
  dir_.Write("static/notes.txt", "plain words");
  dir_.Write("static/APP.JS", "let x = 1;");
  Start("EnableGzip = true\n");
  struct Case {
    std::string_view target;
    std::string_view accept;
    std::string_view encoding;  // empty: sent plain
  };
  // Expected choices: .css and .JS are compressed in any case, .txt never; * takes gzip; q values
  // choose deflate at 0.8 over gzip at 0.5, with br not offered; "identity, gzip" and gzip;q=0
  // keep the body plain.
  for (const Case& c : {Case{"/static/css/site.css", "gzip", "gzip"},
                        Case{"/static/APP.JS", "gzip", "gzip"},
                        Case{"/static/css/site.css", "*", "gzip"},
                        Case{"/static/css/site.css", "deflate", "deflate"},
                        Case{"/static/css/site.css", "br;q=1, gzip;q=0.5, deflate;q=0.8", "deflate"},
                        Case{"/static/css/site.css", "identity, gzip", ""},
                        Case{"/static/css/site.css", "gzip;q=0", ""},
                        Case{"/static/css/site.css", "br", ""},
                        Case{"/static/notes.txt", "gzip", ""}}) {
    SCOPED_TRACE(std::string(c.target) + " " + std::string(c.accept));
    auto got = Get(c.target, "Accept-Encoding: " + std::string(c.accept) + "\r\n");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    // value_or turns a missing Content-Encoding into the empty string that means plain.
    EXPECT_EQ(got->Field("Content-Encoding").value_or(""), c.encoding);
    std::string original = c.target == "/static/notes.txt" ? "plain words"
                           : c.target == "/static/APP.JS"  ? "let x = 1;"
                                                            : SiteCss();
    // Whatever coding was chosen, decoding must give back the original bytes.
    EXPECT_EQ(Inflate(got->body, c.encoding), original);
    if (c.target == "/static/css/site.css") {
      EXPECT_EQ(got->Field("Content-Type"), "text/css; charset=utf-8");
    }
    // When a length is stated it must match the bytes as sent, compressed or not.
    if (auto length = got->Field("Content-Length")) {
      EXPECT_EQ(*length, std::to_string(got->body.size()));
    }
  }
}

}  // namespace
}  // namespace pergola::e2e
