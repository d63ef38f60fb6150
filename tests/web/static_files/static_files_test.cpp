/*
 * Checks StaticFiles::Serve, which answers GET and HEAD requests from static folders and otherwise
 * returns false to leave the request to the routes. The fixture moves into a fresh directory so
 * that the default relative folders resolve there. Its Serve helper builds a Request, passes a
 * callback that raises 403, completes the response and splits the wire text into head and body.
 * The cases cover path cleaning and escapes, prefixes and root files, folder indexes and listings,
 * reloading through the cache, compression, and ranges and conditions.
 */
#include "web/static_files/static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "http/mime_types.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "web/config/settings.hpp"

namespace pergola::web {
namespace {

namespace fs = std::filesystem;

struct Answer {
  bool answered = false;
  bool forbidden = false;  // the 403 page was raised
  bool wrote = false;      // a status was given
  std::string head;        // status line and fields, Date replaced by "D"
  std::string body;
};

// Each test runs in a fresh working directory holding a small static tree.
class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::InstallMimeTypes("/nonexistent/mime.types");
    // Default static folders are relative, so the working directory moves into the per-test tree
    // and TearDown moves it back.
    old_cwd_ = fs::current_path();
    dir_ =
        fs::path(::testing::TempDir()) /
        ("static_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "static/css");
    fs::current_path(dir_);
    Write("static/css/site.css", std::string(1234, 'c'));
    Write("secret.txt", "secret");
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  static void Write(const std::string& path, const std::string& text) {
    // A top-level file such as "secret.txt" has an empty parent path, so "." is created instead.
    fs::create_directories(fs::path(path).parent_path().empty() ? "."
                                                                : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  Answer Serve(StaticFiles& files, std::string method, std::string path,
               std::vector<std::pair<std::string, std::string>> fields = {},
               std::string query = "") {
    http::Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.target = request.path;
    request.raw_query = std::move(query);
    request.protocol = "HTTP/1.1";
    for (auto& [name, value] : fields) request.headers.Add(name, std::move(value));
    writer_.Reset(request, nullptr);
    Answer answer;
    // The callback stands in for the 403 page: it records the call and gives status 403.
    answer.answered = files.Serve(request, writer_, [&] {
      answer.forbidden = true;
      writer_.GiveStatus(403);
    });
    // This is read before GiveDefaultStatus, which fills in a status when Serve left none so that
    // Finish can still write a head. wrote therefore tells whether Serve itself fixed a status.
    answer.wrote = writer_.status_fixed();
    writer_.GiveDefaultStatus();
    writer_.Finish();
    std::string wire;
    writer_.output().ForEachPiece([&](std::string_view piece) { wire += piece; });
    std::size_t end = wire.find("\r\n\r\n");
    // end + 2 keeps the CRLF that closes the last field, which Has depends on.
    answer.head = wire.substr(0, end + 2);
    std::size_t date = answer.head.find("\r\nDate: ");
    if (date != std::string::npos) {
      // 8 is the length of "\r\nDate: ". Replacing the value with "D" lets heads from separate
      // requests compare equal.
      date += 8;
      answer.head.replace(date, answer.head.find("\r\n", date) - date, "D");
    }
    answer.body = wire.substr(end + 4);
    return answer;
  }
  Answer Serve(std::string method, std::string path,
               std::vector<std::pair<std::string, std::string>> fields = {}) {
    return Serve(files_, std::move(method), std::move(path), std::move(fields));
  }

  fs::path old_cwd_;
  fs::path dir_;
  Settings settings_;
  StaticFiles files_{settings_};
  http::DateCache dates_;
  http::ErrorLog log_ = [](std::string_view) {};
  http::ResponseWriter writer_{dates_, log_};
};

// Matches a whole field line. The status line comes first, so each field is preceded by CRLF, and
// the head ends with one.
bool Has(const Answer& answer, const std::string& field) {
  return answer.head.find("\r\n" + field + "\r\n") != std::string::npos;
}

TEST_F(StaticFilesTest, ServesAFileAndHeadGetsTheSameHeader) {
  Answer get = Serve("GET", "/static/css/site.css");
  ASSERT_TRUE(get.answered);
  EXPECT_EQ(get.head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(Has(get, "Content-Type: text/css; charset=utf-8"));
  EXPECT_TRUE(Has(get, "Content-Length: 1234"));
  EXPECT_TRUE(Has(get, "Accept-Ranges: bytes"));
  EXPECT_NE(get.head.find("\r\nLast-Modified: "), std::string::npos);
  EXPECT_EQ(get.body, std::string(1234, 'c'));
  Answer head = Serve("HEAD", "/static/css/site.css");
  EXPECT_EQ(head.head, get.head);
  EXPECT_EQ(head.body, "");
  // The writer still holds the HEAD answer's status.
  EXPECT_EQ(writer_.status(), 200);
}

TEST_F(StaticFilesTest, NamesOnlyFilesInsideTheStaticFolders) {
  Write("static/favicon.ico", "static icon");
  Write("favicon.ico", "root icon");
  Write("static/robots.txt", "static robots");
  struct Case {
    const char* method;
    std::string path;
    const char* body;  // nullptr: the step leaves the request to the routes
  };
  const std::string css(1234, 'c');
  // Cleaning is lexical: doubled slashes, "." and ".." are removed, so
  // "/static/img/../css/site.css" serves even though img does not exist, and a trailing slash on a
  // file still serves it. favicon.ico is taken from the working directory ahead of static, while
  // robots.txt falls back to static. Paths that leave the folder, a backslash, an embedded NUL, an
  // empty path, POST, OPTIONS and lower-case "get" all leave the request unanswered with no status
  // written.
  const Case cases[] = {
      {"GET", "/static/css/site.css", css.c_str()},
      {"GET", "//static//css/./site.css", css.c_str()},
      {"GET", "/static/img/../css/site.css", css.c_str()},
      {"GET", "/static/css/site.css/", css.c_str()},
      {"GET", "/favicon.ico", "root icon"},
      {"GET", "/static/favicon.ico", "static icon"},
      {"GET", "/robots.txt", "static robots"},
      {"GET", "/static/missing.css", nullptr},
      {"GET", "/staticfiles/a.css", nullptr},
      {"GET", "/x/static/css/site.css", nullptr},
      {"GET", "/static/../secret.txt", nullptr},  // also %2e%2e, once decoded
      {"GET", "/static/css/../../secret.txt", nullptr},
      {"GET", "/static/..\\secret.txt", nullptr},
      {"GET", std::string("/static/css/site.css\0.png", 25), nullptr},
      {"GET", "", nullptr},
      {"POST", "/static/css/site.css", nullptr},
      {"OPTIONS", "/static/css/site.css", nullptr},
      {"get", "/static/css/site.css", nullptr},
  };
  for (const Case& c : cases) {
    Answer answer = Serve(c.method, c.path);
    EXPECT_EQ(answer.answered, c.body != nullptr) << c.method << " " << c.path;
    EXPECT_EQ(answer.wrote, c.body != nullptr) << c.path;
    if (c.body != nullptr) {
      EXPECT_EQ(answer.body, c.body) << c.path;
    }
  }
}

TEST_F(StaticFilesTest, OtherFoldersServeOnlyUnderTheirPrefixes) {
  Settings settings;
  // Replacing static_dirs drops the default "/static" folder. Each prefix serves only its own
  // folder, and "/../secret.txt" does not reach the file in the working directory.
  settings.static_dirs = {{"/assets", "public"}, {"/", "site"}};
  StaticFiles files(settings);
  Write("public/a.txt", "asset");
  Write("site/b.txt", "root");
  EXPECT_EQ(Serve(files, "GET", "/assets/a.txt").body, "asset");
  EXPECT_EQ(Serve(files, "GET", "/b.txt").body, "root");
  EXPECT_FALSE(Serve(files, "GET", "/static/css/site.css").answered);
  EXPECT_FALSE(Serve(files, "GET", "/../secret.txt").answered);
}

// The cache is keyed by the cleaned file path, whatever form the folder was written in.
TEST_F(StaticFilesTest, FoldersWrittenUncleanNameTheirFilesByCleanPaths) {
  Settings settings;
  // An empty folder stands for the working directory itself.
  settings.static_dirs = {{"/assets", "./public//"}, {"/here", ""}};
  StaticFiles files(settings);
  Write("public/a.txt", "asset");
  EXPECT_EQ(Serve(files, "GET", "/assets/a.txt").body, "asset");
  EXPECT_EQ(Serve(files, "GET", "/here/secret.txt").body, "secret");
  EXPECT_FALSE(Serve(files, "GET", "/here/../secret.txt").answered);
  for (const char* path : {"public/a.txt", "secret.txt"}) {
    struct stat info {};
    ASSERT_EQ(::stat(path, &info), 0);
    // The stamp is modification time in nanoseconds plus size, so 1 s and 5 ns give 1'000'000'005.
    // With matching keys these Get calls hit the stored entries, which is why the count stays at
    // 2.
    FileStamp stamp{info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec, info.st_size};
    ASSERT_TRUE(files.cache().Get(http::ContentEncoding::kIdentity, path, stamp).ok());
  }
  EXPECT_EQ(files.cache().size(), 2u);
}

TEST_F(StaticFilesTest, RootFilesFallBackToTheStaticFolderOrToTheRoutes) {
  // With no favicon.ico in either place, the request goes to the routes. Once static holds one,
  // the root path serves it.
  EXPECT_FALSE(Serve("GET", "/favicon.ico").answered);
  Write("static/favicon.ico", "static icon");
  Answer icon = Serve("GET", "/favicon.ico");
  EXPECT_EQ(icon.body, "static icon");
  EXPECT_TRUE(Has(icon, "Content-Type: image/x-icon"));
}

TEST_F(StaticFilesTest, FoldersGetTheirIndexOnlyWithATrailingSlash) {
  // Without an index file, a folder request goes through the forbidden callback. A folder named
  // without a trailing slash, or one lacking an index file, is refused the same way, and a
  // directory called index.html is not taken as an index.
  Answer bare = Serve("GET", "/static/");
  EXPECT_TRUE(bare.answered && bare.forbidden);
  Write("static/index.html", "<html>home</html>");
  Answer index = Serve("GET", "/static/");
  EXPECT_FALSE(index.forbidden);
  EXPECT_EQ(index.body, "<html>home</html>");
  EXPECT_TRUE(Has(index, "Content-Type: text/html; charset=utf-8"));
  for (const char* path : {"/static", "/static/css", "/static/css/"}) {
    Answer answer = Serve("GET", path);
    EXPECT_TRUE(answer.answered && answer.forbidden) << path;
  }
  fs::create_directories("static/css/index.html");
  EXPECT_TRUE(Serve("GET", "/static/css/").forbidden);
}

TEST_F(StaticFilesTest, DirectoryIndexRedirectsListsAndRefusesDotDot) {
  Settings settings;
  // With directory_index on, a folder path without a trailing slash gets a 302 that keeps the
  // query. With the slash, it gets a listing in name order, with HTML-escaped names and
  // directories marked by "/".
  settings.directory_index = true;
  StaticFiles files(settings);
  fs::create_directories("static/css/img");
  Write("static/css/a&b.css", "x");
  Answer redirect = Serve(files, "GET", "/static/css", {}, "v=1");
  EXPECT_EQ(redirect.head.substr(0, 23), "HTTP/1.1 302 Found\r\nCon");
  EXPECT_TRUE(Has(redirect, "Location: /static/css/?v=1"));
  EXPECT_EQ(redirect.body, "<a href=\"/static/css/?v=1\">Found</a>.\n\n");

  Answer listing = Serve(files, "GET", "/static/css/");
  EXPECT_TRUE(Has(listing, "Content-Type: text/html; charset=utf-8"));
  std::size_t at = listing.head.find("\r\nLast-Modified: ");
  ASSERT_NE(at, std::string::npos);
  // 17 is the length of "\r\nLast-Modified: ", so modified holds just the date. Sending that date
  // back as If-Modified-Since gives 304.
  at += 17;
  std::string modified = listing.head.substr(at, listing.head.find("\r\n", at) - at);
  EXPECT_NE(listing.body.find("<pre>\n<a href=\"a&amp;b.css\">a&amp;b.css</a>\n"
                              "<a href=\"img/\">img/</a>\n<a href=\"site.css\">site.css</a>\n"
                              "</pre>\n"),
            std::string::npos);
  Answer not_modified = Serve(files, "GET", "/static/css/", {{"If-Modified-Since", modified}});
  EXPECT_EQ(not_modified.head.substr(0, 26), "HTTP/1.1 304 Not Modified\r");

  // Unlike file paths, a folder path containing ".." is rejected with 400 rather than cleaned.
  Answer dotdot = Serve(files, "GET", "/static/img/../css/");
  EXPECT_EQ(dotdot.head.substr(0, 26), "HTTP/1.1 400 Bad Request\r\n");
  EXPECT_EQ(dotdot.body, "invalid URL path\n");
}

TEST_F(StaticFilesTest, UnreadableFileGetsPlainNotFound) {
  // A FIFO cannot be loaded, so the request is answered with the plain 404 page and nothing enters
  // the cache.
  ASSERT_EQ(::mkfifo("static/pipe.css", 0600), 0);
  Answer answer = Serve("GET", "/static/pipe.css");
  ASSERT_TRUE(answer.answered);
  EXPECT_EQ(answer.head.substr(0, 24), "HTTP/1.1 404 Not Found\r\n");
  EXPECT_TRUE(Has(answer, "Content-Type: text/plain; charset=utf-8"));
  EXPECT_TRUE(Has(answer, "X-Content-Type-Options: nosniff"));
  EXPECT_EQ(answer.body, "404 page not found\n");
  EXPECT_EQ(files_.cache().size(), 0u);
}

TEST_F(StaticFilesTest, ChangedFilesAreReloadedAndUnchangedOnesComeFromTheCache) {
  Write("static/a.txt", "one");
  EXPECT_EQ(Serve("GET", "/static/a.txt").body, "one");
  struct stat before {};
  ASSERT_EQ(::stat("static/a.txt", &before), 0);
  Write("static/a.txt", "two");  // same size: restore the time and the cache still holds "one"
  // utimensat takes the access time and then the modification time; both are put back to their
  // values from before the write.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, "static/a.txt", times, 0), 0);
  EXPECT_EQ(Serve("GET", "/static/a.txt").body, "one");
  // "three" has a different size, so the stamp changes and Get reloads the file.
  Write("static/a.txt", "three");
  EXPECT_EQ(Serve("GET", "/static/a.txt").body, "three");
}

TEST_F(StaticFilesTest, ListedFilesAreCompressedWhenAccepted) {
  Settings settings;
  settings.enable_gzip = true;
  StaticFiles files(settings);
  Write("static/app.JS", std::string(3000, 'j'));
  Write("static/logo.png", "png");
  // The upper-case ".JS" extension is still compressed, and gzip is chosen from Accept-Encoding.
  Answer gzip = Serve(files, "GET", "/static/app.JS", {{"Accept-Encoding", "gzip"}});
  EXPECT_TRUE(Has(gzip, "Content-Encoding: gzip"));
  EXPECT_TRUE(Has(gzip, "Content-Type: application/javascript"));
  z_stream stream{};
  // 15 + 16 asks zlib for a 15-bit window with a gzip wrapper. 4000 bytes of room let one Z_FINISH
  // call take the whole 3000-byte body.
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string plain(4000, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(gzip.body.data());
  stream.avail_in = static_cast<uInt>(gzip.body.size());
  stream.next_out = reinterpret_cast<Bytef*>(plain.data());
  stream.avail_out = static_cast<uInt>(plain.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  inflateEnd(&stream);
  EXPECT_EQ(plain.substr(0, stream.total_out), std::string(3000, 'j'));

  // A PNG is not compressed and HEAD gets no encoding. deflate is chosen when it is the one
  // offered, and an unsupported br falls back to the plain 3000 bytes.
  EXPECT_FALSE(Has(Serve(files, "GET", "/static/logo.png", {{"Accept-Encoding", "gzip"}}),
                   "Content-Encoding: gzip"));
  EXPECT_FALSE(Has(Serve(files, "HEAD", "/static/app.JS", {{"Accept-Encoding", "gzip"}}),
                   "Content-Encoding: gzip"));
  Answer deflate = Serve(files, "GET", "/static/app.JS", {{"Accept-Encoding", "deflate"}});
  EXPECT_TRUE(Has(deflate, "Content-Encoding: deflate"));
  Answer plain_answer = Serve(files, "GET", "/static/app.JS", {{"Accept-Encoding", "br"}});
  EXPECT_TRUE(Has(plain_answer, "Content-Length: 3000"));
  EXPECT_EQ(files.cache().size(), 4u);  // gzip and plain app.JS, plain logo.png, deflate app.JS
}

// A request that nothing narrows gets the whole content from the entry's prepared fields; an
// "If-Range" without "Range" narrows nothing either but takes the general content-serving way,
// so the two answers must be the same bytes.
TEST_F(StaticFilesTest, WholeAnswersMatchTheGeneralContentServing) {
  Settings settings;
  settings.enable_gzip = true;
  // Only .css is compressible here, so site.css takes the gzip path when gzip is offered, while
  // the empty and the epoch-dated text files stay plain.
  settings.static_extensions_to_gzip = {".css"};
  StaticFiles files(settings);
  Write("static/empty.txt", "");
  Write("static/epoch.txt", "old");
  // A modification time at the epoch, which the last check shows leaves out Last-Modified.
  const struct timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "static/epoch.txt", epoch, 0), 0);
  using Fields = std::vector<std::pair<std::string, std::string>>;
  for (const char* method : {"GET", "HEAD"}) {
    for (const char* path : {"/static/css/site.css", "/static/empty.txt", "/static/epoch.txt"}) {
      for (const Fields& asked : {Fields{}, Fields{{"Accept-Encoding", "gzip"}}}) {
        Answer whole = Serve(files, method, path, asked);
        Fields with_if_range = asked;
        with_if_range.emplace_back("If-Range", "x");
        // If-Range alone cannot narrow the answer, so its head and body must equal the fast whole
        // answer's for each method, file and encoding.
        Answer general = Serve(files, method, path, with_if_range);
        EXPECT_EQ(whole.head, general.head) << method << " " << path << " " << asked.size();
        EXPECT_EQ(whole.body, general.body) << method << " " << path << " " << asked.size();
      }
    }
  }
  EXPECT_EQ(Serve(files, "GET", "/static/epoch.txt").head.find("Last-Modified"), std::string::npos);
}

TEST_F(StaticFilesTest, RangesAndConditionsApplyToStaticFiles) {
  Answer range = Serve("GET", "/static/css/site.css", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(range.head.substr(0, 30), "HTTP/1.1 206 Partial Content\r\n");
  EXPECT_TRUE(Has(range, "Content-Range: bytes 0-9/1234"));
  EXPECT_TRUE(Has(range, "Content-Length: 10"));
  Answer beyond = Serve("GET", "/static/css/site.css", {{"Range", "bytes=5000-"}});
  EXPECT_TRUE(Has(beyond, "Content-Range: bytes */1234"));
  EXPECT_TRUE(Has(beyond, "Content-Length: " + std::to_string(beyond.body.size())));
  // A date later than the file's change gives 304 without Content-Length or Content-Type.
  Answer later = Serve("GET", "/static/css/site.css",
                       {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}});
  EXPECT_EQ(later.head.substr(0, 26), "HTTP/1.1 304 Not Modified\r");
  EXPECT_FALSE(Has(later, "Content-Length: 1234"));
  EXPECT_EQ(later.head.find("Content-Type"), std::string::npos);
}

}  // namespace
}  // namespace pergola::web
