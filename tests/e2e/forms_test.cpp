/*
 * Black-box tests of POST /getuser on a started webapp: each request goes out as raw HTTP through
 * RoundTrip, and the answer's status, Content-Type and echoed first "data" value are checked.
 * EchoCases holds the rules for where a value comes from and how it is parsed. Other tests cover
 * binary answers, method override, methods other than POST, and multipart uploads. UploadTest
 * points the server's TMPDIR at a folder of the test, so spooled files can be seen and must be
 * gone after each request, and the server's peak memory can be checked against a bound.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/http_bodies.hpp"

namespace pergola::e2e {
namespace {

namespace fs = std::filesystem;

// The largest url-encoded body that still yields values: 10 MiB, and one byte more gives "no data"
// (see the over-the-limit case).
constexpr std::size_t kUrlEncodedLimit = 10485760;

// "data=A&x=..." filled up to `size` bytes in all.
std::string UrlEncodedOfSize(std::string_view first, std::size_t size) {
  // resize pads with 'y', or cuts when `size` is shorter than the prefix:
  // UrlEncodedOfSize("data=A", 10) is the 9 bytes "data=A&x=" plus one 'y'.
  std::string body = std::string(first) + "&x=";
  body.resize(size, 'y');
  return body;
}

// One echo case: `fields` are extra header lines ending in CRLF, and `echoed` is what must follow
// kEchoPrefix, "no data" when the server found no value.
struct EchoCase {
  std::string label;
  std::string target;
  std::string fields;
  std::string body;
  std::string echoed;
};

std::vector<EchoCase> EchoCases() {
  // One multipart body with data=A, shared by several cases.
  const std::string data_a = MultipartBody("b", {{"name=\"data\"", "A"}});
  return {
      {"query only", "/getuser?data=A", "", "", "A"},
      {"url-encoded body", "/getuser", std::string(kUrlEncoded), "data=A", "A"},
      {"body before query", "/getuser?data=B", std::string(kUrlEncoded), "data=A", "A"},
      {"query before multipart", "/getuser?data=B", std::string(kMultipart), data_a, "B"},
      {"multipart only", "/getuser", std::string(kMultipart), data_a, "A"},
      {"no value", "/getuser?other=A", std::string(kUrlEncoded), "x=1", "no data"},
      {"empty value", "/getuser?data=", "", "", "no data"},
      {"name without =", "/getuser?data", "", "", "no data"},
      {"empty first value", "/getuser?data=B", std::string(kUrlEncoded), "data=", "no data"},
      {"first of two by &", "/getuser?data=A&data=B", "", "", "A"},
      {"first of two by ;", "/getuser?data=A;data=B", "", "", "A"},
      {"plus and escape", "/getuser?data=a+b%21", "", "", "a b!"},
      {"escaped name", "/getuser?d%61ta=X", "", "", "X"},
      {"name case counts", "/getuser?Data=X", "", "", "no data"},
      {"bad escape drops its pair", "/getuser?data=%zz&data=B", "", "", "B"},
      {"no content type", "/getuser", "", "data=A", "no data"},
      {"text/plain body", "/getuser", "Content-Type: text/plain\r\n", "data=A", "no data"},
      {"form type in other case", "/getuser",
       "Content-Type: Application/X-WWW-Form-Urlencoded; charset=utf-8\r\n", "data=A", "A"},
      {"parameter named twice", "/getuser",
       "Content-Type: application/x-www-form-urlencoded; charset=a; Charset=b\r\n", "data=A",
       "no data"},
      {"multipart in other case", "/getuser",
       "Content-Type: Multipart/Form-Data; boundary=b\r\n", data_a, "no data"},
      {"file part", "/getuser", std::string(kMultipart),
       MultipartBody("b", {{"name=\"data\"; filename=\"a.txt\"", "A"}}), "no data"},
      {"bad query escape stops multipart", "/getuser?x=%zz", std::string(kMultipart), data_a,
       "no data"},
      {"multipart cut short", "/getuser", std::string(kMultipart),
       MultipartBody("b", {{"name=\"data\"", "A"}}, false), "no data"},
      {"multipart without boundary", "/getuser", "Content-Type: multipart/form-data\r\n", data_a,
       "no data"},
      {"quoted-printable part", "/getuser", std::string(kMultipart),
       MultipartBody("b", {{"name=\"data\"", "A=3DB=\r\nC",
                            "Content-Transfer-Encoding: Quoted-Printable\r\n"}}),
       "A=BC"},
      {"url-encoded body over the limit", "/getuser", std::string(kUrlEncoded),
       UrlEncodedOfSize("data=A", kUrlEncodedLimit + 1), "no data"},
      {"line end kept", "/getuser", std::string(kUrlEncoded), "data=hello\r\n", "hello\r\n"},
      {"ending .json", "/getuser.json?data=A", "", "", "A"},
      {"trailing slash", "/getuser/?data=A", "", "", "A"},
      {"header and cookie give nothing", "/getuser", "data: A\r\nCookie: data=A\r\n", "",
       "no data"},
  };
}

// One server answers every case in turn, so a case that leaves state behind could sway the cases
// after it; an ASSERT failure ends the whole loop, not just its case.
TEST(FormValuesTest, PostToGetUserEchoesTheFirstDataValue) {
  TempDir dir;
  Started started = StartWithConf(dir);
  for (const EchoCase& c : EchoCases()) {
    SCOPED_TRACE(c.label);
    auto got = RoundTrip(started.port, Request("POST", c.target, c.fields, c.body));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->Field("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(got->body, std::string(kEchoPrefix) + c.echoed);
  }
}

// kEchoPrefix is 24 bytes, so 487 'a' put the decoded %01 at offset 511 of the answer body, inside
// the first 512 bytes, which makes it binary; one more 'a' moves it to offset 512 and the answer
// stays text.
TEST(FormValuesTest, AControlByteInTheFirst512BytesMakesTheEchoBinary) {
  TempDir dir;
  Started started = StartWithConf(dir);
  struct Case {
    std::string value;  // as written in the query
    std::string_view type;
  };
  const std::string fill_487(487, 'a');
  for (const Case& c : {Case{"%00", "application/octet-stream"},
                        Case{fill_487 + "%01", "application/octet-stream"},
                        Case{fill_487 + "a%01", "text/plain; charset=utf-8"},
                        Case{"%1B%09%0C", "text/plain; charset=utf-8"},
                        Case{"%1F", "application/octet-stream"}}) {
    // Only the last six characters are traced, so the long values stay readable.
    SCOPED_TRACE(c.value.substr(c.value.size() > 6 ? c.value.size() - 6 : 0));
    auto got = RoundTrip(started.port, Request("POST", "/getuser?data=" + c.value));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->Field("Content-Type"), c.type);
    EXPECT_TRUE(got->body.starts_with(kEchoPrefix));
  }
  // The NUL is echoed as the one raw byte it decodes to.
  auto nul = RoundTrip(started.port, Request("POST", "/getuser?data=%00"));
  ASSERT_TRUE(nul.has_value());
  EXPECT_EQ(nul->body, std::string(kEchoPrefix) + std::string(1, '\0'));
}

// An upper-case PUT or DELETE in "_method" gives 405, and lower-case "put" is not taken as an
// override. When both query and body name "_method", the body's "x" is the one that counts, so the
// query's PUT has no effect, in line with a body value coming before a query value.
TEST(FormValuesTest, MethodOverrideToPutOrDeleteIsRefused) {
  TempDir dir;
  Started started = StartWithConf(dir);
  struct Case {
    std::string target;
    std::string body;
    int status;
  };
  for (const Case& c : {Case{"/getuser", "_method=PUT&data=A", 405},
                        Case{"/getuser?_method=DELETE", "", 405},
                        Case{"/getuser?_method=put&data=A", "", 200},
                        Case{"/getuser?_method=PUT&data=A", "_method=x", 200}}) {
    SCOPED_TRACE(c.target + " " + c.body);
    // The url-encoded Content-Type is sent only with a body; an empty body goes with no fields at
    // all.
    auto got = RoundTrip(started.port,
                         Request("POST", c.target, c.body.empty() ? "" : kUrlEncoded, c.body));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->Field("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(got->body, c.status == 405 ? "Method Not Allowed\n" : std::string(kEchoPrefix) + "A");
  }
}

TEST(FormValuesTest, OnlyPostEchoes) {
  TempDir dir;
  // GET renders this template instead of echoing, and the test checks its text comes back as
  // written.
  dir.Write("views/getusercontroller/get.tpl", "<p>get page</p>");
  Started started = StartWithConf(dir);
  auto get = RoundTrip(started.port, Request("GET", "/getuser?data=A"));
  ASSERT_TRUE(get.has_value());
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "<p>get page</p>");
  for (std::string_view method : {"PUT", "PATCH", "DELETE"}) {
    SCOPED_TRACE(method);
    auto other = RoundTrip(started.port, Request(method, "/getuser?data=A", kUrlEncoded, "data=B"));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->status, 404);
    EXPECT_EQ(other->body.find(kEchoPrefix), std::string::npos);
  }
}

// A server whose temporary folder belongs to the test, so leftovers show.
class UploadTest : public ::testing::Test {
 protected:
  // Must run before started_ is used: it makes the folder and starts the webapp with TMPDIR
  // pointed at it.
  void Start(std::string_view conf) {
    dir_.MakeDir("tmp");
    WebApp::Options options;
    options.env.emplace_back("TMPDIR", (dir_.path() / "tmp").string());
    started_ = StartWithConf(dir_, conf, std::move(options));
  }

  std::vector<std::string> TempFiles() const { return EntryNames(dir_.path() / "tmp"); }

  // Files are removed when the request ends, which may be just after the answer went out.
  bool WaitForTempFiles(bool present) const {
    // With `present` true it waits for at least one file, with false for none.
    return WaitFor([&] { return TempFiles().empty() != present; });
  }

  // Waits until process `pid` holds (or no longer holds) a file of the folder open, unlinked
  // ones included.
  bool WaitForOpenTempFiles(pid_t pid, bool open) const {
    return WaitFor([&] { return OpenFilesBelow(pid, dir_.path() / "tmp").empty() != open; });
  }

  template <typename Done>
  static bool WaitFor(Done done) {
    // Gives up after 10 s, checking every 10 ms.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  TempDir dir_;
  Started started_;
};

TEST_F(UploadTest, AFaultyMultipartBodyAddsNoValuesAndLeavesNoFile) {
  // MaxMemory of 1024 bytes sends the 64 KiB file part to a file in the folder, so every case has
  // something to clean up.
  Start("MaxMemory = 1024\n");
  const FormPart file{"name=\"upload\"; filename=\"big.bin\"", std::string(64 * 1024, 'f')};
  const FormPart data{"name=\"data\"", "A"};
  // A non-file value one byte longer than MaxMemory and kUrlEncodedLimit together, which voids all
  // values of the body.
  const std::string over_budget(1024 + kUrlEncodedLimit + 1, 'v');
  struct Case {
    std::string label;
    std::string body;
    std::string echoed;
  };
  for (const Case& c : {
           Case{"whole", MultipartBody("b", {file, data}), "A"},
           Case{"cut short", MultipartBody("b", {file, data}, false), "no data"},
           Case{"over budget", MultipartBody("b", {file, data, {"name=\"big\"", over_budget}}),
                "no data"},
           Case{"text after the closing boundary", MultipartBody("b", {file, data}) + "junk",
                "A"},
           Case{"headers cut off", MultipartBody("b", {file, data}, false) +
                                       "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n",
                "no data"},
           Case{"header without colon",
                MultipartBody("b", {file, data, {"name=\"x\"", "x", "no colon here\r\n"}}),
                "no data"},
       }) {
    SCOPED_TRACE(c.label);
    auto got = RoundTrip(started_.port, Request("POST", "/getuser", kMultipart, c.body));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, std::string(kEchoPrefix) + c.echoed);
    // The file may be removed just after the answer went out, hence the wait rather than a check
    // at once.
    EXPECT_TRUE(WaitForTempFiles(false)) << testing::PrintToString(TempFiles());
  }
}

TEST_F(UploadTest, AClientThatLeavesMidBodyLeavesNoFileOpenOrBehind) {
  Start("MaxMemory = 1024\n");
  // 4 MiB against MaxMemory 1024: only a part of it can be held in memory.
  std::string body = MultipartBody("b", {{"name=\"upload\"; filename=\"big.bin\"",
                                          std::string(4 * 1024 * 1024, 'f')}});
  std::string request = Request("POST", "/getuser", kMultipart, body);
  pid_t pid = started_.app->pid();
  {
    // The block's end closes the connection with half the body unsent, so the server is left with
    // a spooled file it must close and remove.
    Connection connection(started_.port);
    ASSERT_TRUE(connection.Send(std::string_view(request).substr(0, request.size() / 2)));
    // Half the body is more than the server keeps in memory: it now spools to the folder.
    ASSERT_TRUE(WaitForOpenTempFiles(pid, true));
  }
  // Unlinked files still count here, so the server's descriptor must be closed too, not just its
  // name removed.
  EXPECT_TRUE(WaitForOpenTempFiles(pid, false));
  EXPECT_TRUE(TempFiles().empty()) << testing::PrintToString(TempFiles());
  // The server must still answer after the client has left.
  auto after = RoundTrip(started_.port, Request("POST", "/getuser?data=A"));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->body, std::string(kEchoPrefix) + "A");
}

TEST_F(UploadTest, LargeBodiesKeepTheServerMemoryBounded) {
  Start("");
  // An absolute bound on the peak resident set, not growth since start; `before` is printed only
  // to explain a failure.
  constexpr long kBoundKiB = 200 * 1024;
  std::optional<long> before = PeakResidentKiB(started_.app->pid());
  ASSERT_TRUE(before.has_value());

  auto url = RoundTrip(started_.port, Request("POST", "/getuser", kUrlEncoded,
                                              UrlEncodedOfSize("data=A", kUrlEncodedLimit)));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->body, std::string(kEchoPrefix) + "A");

  std::string upload = MultipartBody(
      "b", {{"name=\"upload\"; filename=\"big.bin\"", std::string(100 * 1024 * 1024, 'f')},
            {"name=\"data\"", "A"}});
  auto multipart = RoundTrip(started_.port, Request("POST", "/getuser", kMultipart, upload));
  ASSERT_TRUE(multipart.has_value());
  EXPECT_EQ(multipart->body, std::string(kEchoPrefix) + "A");
  // Waited for before reading the peak, so the upload is fully handled and its file removed.
  EXPECT_TRUE(WaitForTempFiles(false));

  std::optional<long> after = PeakResidentKiB(started_.app->pid());
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after, kBoundKiB) << "peak before the bodies: " << *before << " KiB";
}

}  // namespace
}  // namespace pergola::e2e
