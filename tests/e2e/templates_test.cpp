/*
 * Starts the built application in a temporary folder and checks, over real HTTP requests, how it
 * finds, loads and renders page templates from its views folder. Each test writes files into a
 * TempDir, starts the app with StartWithConf, sends requests with RoundTrip to the returned port,
 * and checks the status, headers and body along with the app's standard output and error. Small
 * helpers build a bare GET and bundle the checks for a rendered page, for a crash answered with
 * 500, and for both default pages being absent. The routes "/" and "/getuser" look up
 * views/index.tpl and views/getusercontroller/get.tpl.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"

namespace pergola::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Builds the smallest GET the server accepts, with only a Host header and the blank line ending
// the head; for example, Get("/") gives "GET / HTTP/1.1\r\nHost: x\r\n\r\n".
std::string Get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// The page answer every successful render gives.
void ExpectPage(const std::optional<Response>& answer, std::string_view body) {
  // ASSERT returns from this helper at once when no answer came, so the dereferences below never
  // touch an empty optional.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->Field("Content-Type"), "text/html; charset=utf-8");
  // The header must count the expected body's bytes, so an empty page needs "0".
  EXPECT_EQ(answer->Field("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(answer->body, body);
}

// The first line of standard output that holds `text`; empty when none does.
std::string LineWith(const WebApp& app, std::string_view text) {
  std::istringstream out(app.Stdout());
  // Works line by line so a caller can check the log level tag printed on the same line as a
  // message.
  for (std::string line; std::getline(out, line);) {
    if (line.find(text) != std::string::npos) return line;
  }
  // An empty result makes a following HasSubstr on a level tag fail instead of matching.
  return "";
}

// A 500 answer with an empty body, and the critical line naming `failure` on standard output.
void ExpectFailure(const WebApp& app, const std::optional<Response>& answer,
                   std::string_view failure) {
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, "");
  // Callers pass only the text after this fixed crash prefix, such as the path of the missing
  // template.
  EXPECT_THAT(app.Stdout(), HasSubstr("Handler crashed with error " + std::string(failure)));
}

// Neither page of the default views folder is in the template table.
void ExpectPagesMissing(const Started& started) {
  ExpectFailure(*started.app, RoundTrip(started.port, Get("/")),
                "can't find templatefile in the path:views/index.tpl");
  ExpectFailure(*started.app, RoundTrip(started.port, Get("/getuser")),
                "can't find templatefile in the path:views/getusercontroller/get.tpl");
}

TEST(TemplatesE2eTest, TheApplicationsOwnViewsRender) {
  TempDir dir;
  // PERGOLA_SOURCE_DIR is pasted into the literal, so the project's own view files are copied in
  // rather than written by the test.
  fs::copy(PERGOLA_SOURCE_DIR "/views", dir.path() / "views", fs::copy_options::recursive);
  Started started = StartWithConf(dir);
  std::optional<Response> index = RoundTrip(started.port, Get("/"));
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->Field("Content-Type"), "text/html; charset=utf-8");
  // The real page's text isn't fixed here, so its length is checked against the body actually
  // received.
  EXPECT_EQ(index->Field("Content-Length"), std::to_string(index->body.size()));
  EXPECT_THAT(index->body, HasSubstr("<a href=\"https://www.example.com/\">www.example.com</a>"));
  EXPECT_THAT(index->body, HasSubstr("mailto:contact@example.com\">contact@example.com</a>"));
  EXPECT_THAT(index->body, HasSubstr("<code>/</code>"));
  std::optional<Response> user = RoundTrip(started.port, Get("/getuser"));
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->status, 200);
  EXPECT_THAT(user->body, HasSubstr("action=\"/getuser\""));
}

TEST(TemplatesE2eTest, TheTemplateDataHoldsTheRouteAndTheHandlersValues) {
  TempDir dir;
  // Prints every key and value of the template data; the expected strings list the keys in
  // alphabetical order.
  const char* kAll = "{{range $k, $v := .}}{{$k}}={{$v}};{{end}}";
  dir.Write("views/index.tpl", kAll);
  dir.Write("views/getusercontroller/get.tpl", kAll);
  Started started = StartWithConf(dir);
  ExpectPage(RoundTrip(started.port, Get("/")),
             "Email=contact@example.com;RouterPattern=/;Website=www.example.com;");
  // The getuser handler adds no values of its own, so only the route pattern reaches the template.
  ExpectPage(RoundTrip(started.port, Get("/getuser")), "RouterPattern=/getuser;");
}

TEST(TemplatesE2eTest, AnEmptyIndexIsAnEmptyPage) {
  TempDir dir;
  dir.Write("views/index.tpl", "");
  Started started = StartWithConf(dir);
  // An empty template is still a successful page with Content-Length 0, not a missing one.
  ExpectPage(RoundTrip(started.port, Get("/")), "");
}

TEST(TemplatesE2eTest, WithoutAViewsFolderTheStartGoesOnAndPagesAreMissing) {
  TempDir dir;
  Started started = StartWithConf(dir);
  // The stem "templat" covers both "template" and "templatefile", so no startup line may mention
  // templates at all.
  EXPECT_THAT(started.app->Stdout(), Not(HasSubstr("templat")));
  ExpectPagesMissing(started);
}

// A symlinked index.tpl, other letter cases, a nested copy, a file that isn't .tpl and a folder
// reached through a link must none of them serve as a page.
TEST(TemplatesE2eTest, LinksOtherCasesAndOtherFoldersDoNotServeThePage) {
  TempDir dir;
  dir.Write("views/real.tpl", "real");
  fs::create_symlink("real.tpl", dir.path() / "views/index.tpl");
  dir.Write("views/Index.tpl", "upper name");
  dir.Write("views/index.TPL", "upper extension");
  dir.Write("views/sub/index.tpl", "sub");
  // This text doesn't parse, so a successful start shows files without the .tpl extension are
  // never parsed.
  dir.Write("views/notes.txt", "{{never read");
  dir.Write("views/other/get.tpl", "behind a linked folder");
  // getusercontroller is a link to a real folder holding get.tpl, yet that page still counts as
  // missing.
  fs::create_directory_symlink("other", dir.path() / "views/getusercontroller");
  Started started = StartWithConf(dir);
  ExpectPagesMissing(started);
}

TEST(TemplatesE2eTest, ATemplateThatCannotBeLoadedStopsTheStart) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    const char* panic;   // standard error begins with it
    const char* stdout;  // a line of standard output holds it; "" for none
  };
  // The first case shows that even a template no route uses is parsed at start and stops it; the
  // second shows that a reference to an absent file does the same, with nothing written to
  // standard output.
  const Case cases[] = {
      {"unused page that does not parse", "views/old/broken.html", "<p>{{if}}</p>",
       "panic: old/broken.html:1:", "parse template err: old/broken.html old/broken.html:1:"},
      {"missing reference", "views/index.tpl", "{{template \"header.tpl\"}}",
       "panic: can't find template file:header.tpl", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.file, c.text);
    dir.Write("conf/app.conf", LoopbackConf(FreePort()));
    WebApp app(dir);
    // Exit code 2, a panic message on standard error and no running-server line are required of a
    // start stopped by a template.
    EXPECT_EQ(app.WaitForExit(), 2);
    EXPECT_THAT(app.Stderr(), StartsWith(c.panic));
    EXPECT_THAT(app.Stdout(), Not(HasSubstr("http server Running")));
    // An empty `stdout` field means standard output must be empty as a whole.
    if (*c.stdout != '\0') {
      EXPECT_THAT(app.Stdout(), HasSubstr(c.stdout));
    } else {
      EXPECT_EQ(app.Stdout(), "");
    }
  }
}

TEST(TemplatesE2eTest, ReferencesAndDefinitionsAcrossFilesAndFolders) {
  TempDir dir;
  dir.Write("views/index.tpl", "[{{template \"layout\" .}}]");
  dir.Write("views/layout.tpl",
            "{{define \"layout\"}}{{template \"header.tpl\"}}{{.Website}}{{end}}");
  dir.Write("views/header.tpl", "H:");
  // A decoy placed beside get.tpl, which names the top-level header through "../header.tpl".
  dir.Write("views/getusercontroller/header.tpl", "wrong header");
  dir.Write("views/getusercontroller/get.tpl",
            "{{template \"../header.tpl\"}}{{template \"parts\"}}");
  dir.Write("views/parts.tpl", "{{define \"parts\"}}in the wrong folder{{end}}");
  Started started = StartWithConf(dir);
  ExpectPage(RoundTrip(started.port, Get("/")), "[H:www.example.com]");

  // "parts" is defined only outside the page's folder: the execution fails and nothing of the
  // page is sent.
  std::optional<Response> user = RoundTrip(started.port, Get("/getuser"));
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->status, 500);
  EXPECT_EQ(user->body, "");
  const std::string error = "getusercontroller/get.tpl:1: no such template \"parts\"";
  // The same execution error is logged twice: prefixed at debug level, then indented at error
  // level.
  EXPECT_THAT(LineWith(*started.app, "template Execute err: " + error), HasSubstr("[D]"));
  EXPECT_THAT(LineWith(*started.app, "  " + error), HasSubstr("[E]"));
}

TEST(TemplatesE2eTest, WithoutAutoRenderNoTemplateIsLookedUp) {
  TempDir dir;
  dir.MakeDir("views");
  // With AutoRender off, an empty views folder is no error: the handler answers 200 with an empty
  // body and no template lookup is logged.
  Started started = StartWithConf(dir, "AutoRender = false\n");
  std::optional<Response> answer = RoundTrip(started.port, Get("/"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  EXPECT_THAT(started.app->Stdout(), Not(HasSubstr("templatefile")));
}

TEST(TemplatesE2eTest, ViewsPathNamesTheFolderAndOpensTheMissingTemplateText) {
  struct Case {
    const char* views_path;
    const char* folder;
  };
  // Each spelling, bare, with "./" or with a trailing slash, must find the same folder, while the
  // missing-page message repeats ViewsPath as written, as in "./views/getusercontroller/get.tpl".
  for (const Case& c :
       {Case{"pages", "pages"}, Case{"./views", "views"}, Case{"views/", "views"}}) {
    SCOPED_TRACE(c.views_path);
    TempDir dir;
    dir.Write(std::string(c.folder) + "/index.tpl", "{{.Email}}");
    Started started = StartWithConf(dir, "ViewsPath = " + std::string(c.views_path) + "\n");
    ExpectPage(RoundTrip(started.port, Get("/")), "contact@example.com");
    ExpectFailure(*started.app, RoundTrip(started.port, Get("/getuser")),
                  "can't find templatefile in the path:" + std::string(c.views_path) +
                      "/getusercontroller/get.tpl");
  }
}

TEST(TemplatesE2eTest, DevModeRendersEditsAndNewFilesAndKeepsTheLastGoodForm) {
  TempDir dir;
  dir.Write("views/index.tpl", "one");
  // In dev mode every request must reflect the files as they are now, without a restart.
  Started started = StartWithConf(dir, "RunMode = dev\n");
  ExpectPage(RoundTrip(started.port, Get("/")), "one");

  dir.Write("views/index.tpl", "two");
  ExpectPage(RoundTrip(started.port, Get("/")), "two");

  // An unmatched {{end}} fails to parse: the last good text "two" keeps being served and the parse
  // error is logged at error level.
  dir.Write("views/index.tpl", "three{{end}}");
  ExpectPage(RoundTrip(started.port, Get("/")), "two");
  EXPECT_THAT(LineWith(*started.app, "parse template err: index.tpl index.tpl:1:"),
              HasSubstr("[E]"));

  // A template created after the start must also be found in dev mode.
  dir.Write("views/getusercontroller/get.tpl", "new {{.RouterPattern}}");
  ExpectPage(RoundTrip(started.port, Get("/getuser")), "new /getuser");
}

TEST(TemplatesE2eTest, ProdModeKeepsWhatItLoadedAtStart) {
  TempDir dir;
  dir.Write("views/index.tpl", "one");
  Started started = StartWithConf(dir);
  // In the default mode, files edited or added after the start are ignored: the old text is still
  // served and the new page stays missing.
  dir.Write("views/index.tpl", "two");
  dir.Write("views/getusercontroller/get.tpl", "new");
  ExpectPage(RoundTrip(started.port, Get("/")), "one");
  ExpectFailure(*started.app, RoundTrip(started.port, Get("/getuser")),
                "can't find templatefile in the path:views/getusercontroller/get.tpl");
}

}  // namespace
}  // namespace pergola::e2e
