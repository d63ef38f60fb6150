/*
 * Tests page rendering end to end: PageTemplates loads the views folder named in the settings, and
 * a Road serves the registered routes with it as renderer. Tests check the wire answer and the
 * logged lines. Start must run after the files are written and before Get, and can be called again
 * to reload with changed settings. In prod mode the templates loaded at start are served as they
 * are, while in dev mode a page is read again before each render.
 */
#include "web/templates/page_templates.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/web/fake_controllers.hpp"
#include "tests/web/road_fixture.hpp"
#include "web/config/settings.hpp"

namespace pergola::web {
namespace {

namespace fs = std::filesystem;
using testing::CapturedLines;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MakeRequest;
using testing::ServeOnce;
using testing::WireAnswer;

// Puts "Name" (markup and quotes) into the data and renders the template the query names.
class PageProbe : public PageController<PageProbe> {
 public:
  // Name mixes markup, an ampersand and both quote kinds so escaping in text and in an attribute
  // can be checked; the "t" query parameter picks the template.
  void Get() {
    data().Set("Name", "<i>&'\"");
    set_template_name(GetString("t"));
  }
  const ControllerType& type() const override {
    static const HandlerEntry kHandlers[] = {{"Get", AsHandler(&PageProbe::Get)}};
    static const ControllerType kType{"PageProbe", kHandlers};
    return kType;
  }
};

// Routes like an application's over a fresh views folder; Start() loads it as the start hook
// does.
class TemplateRenderTest : public ::testing::Test {
 protected:
  TemplateRenderTest() {
    std::string pattern = (fs::temp_directory_path() / "render-test-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    settings_.views_path = (root_ / "views").string();
    logger_.ResetOutputs();
    // The logger takes ownership; lines_ keeps a plain pointer, valid while that output stays
    // attached.
    auto lines = std::make_unique<CapturedLines>();
    lines_ = lines.get();
    logger_.AddOutput("capture", std::move(lines));
    EXPECT_TRUE(
        routes_.Register("/", std::make_unique<testing::IndexController>(), std::nullopt, true)
            .ok());
    EXPECT_TRUE(routes_
                    .Register("/getuser", std::make_unique<testing::EchoController>(),
                              "get:Get;post:Post", true)
                    .ok());
    EXPECT_TRUE(routes_.Register("/probe", std::make_unique<PageProbe>(), std::nullopt, true).ok());
  }
  ~TemplateRenderTest() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& content) const {
    fs::path path = root_ / "views" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

  // Load's status is returned, but the Road is built either way and serves whatever was loaded;
  // each call replaces templates_ and road_.
  base::Status Start() {
    templates_ = std::make_unique<PageTemplates>(settings_, logger_,
                                                 [this](std::string_view line) { plain_ += line; });
    base::Status loaded = templates_->Load();
    RoadHooks hooks;
    hooks.renderer = templates_.get();
    road_ = std::make_unique<Road>(settings_, routes_, std::move(hooks), logger_);
    return loaded;
  }

  WireAnswer Get(const std::string& target) {
    return ServeOnce(*road_, MakeRequest("GET", target));
  }

  // "[tag] text" of every line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> all;
    for (const CapturedLines::Line& line : lines_->lines())
      all.push_back(line.tag + " " + line.text);
    return all;
  }

  fs::path root_;
  Settings settings_;
  RouteTable routes_;
  logs::Logger logger_;
  CapturedLines* lines_;
  std::string plain_;
  std::unique_ptr<PageTemplates> templates_;
  std::unique_ptr<Road> road_;
};

TEST_F(TemplateRenderTest, IndexPageRendersTheHandlersValues) {
  Write("index.tpl", "<a href=\"mailto:{{.Email}}\">{{.Website}}</a> {{.RouterPattern}}");
  ASSERT_TRUE(Start().ok());
  WireAnswer answer = Get("/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Field("Content-Type"), "text/html; charset=utf-8");
  // The values and RouterPattern come from testing::IndexController and the route "/";
  // Content-Length equals the body's byte count.
  EXPECT_EQ(answer.body, "<a href=\"mailto:contact@example.com\">www.example.com</a> /");
  EXPECT_EQ(answer.Field("Content-Length"), std::to_string(answer.body.size()));
  EXPECT_THAT(Lines(), IsEmpty());
}

TEST_F(TemplateRenderTest, ValuesAreEscapedForTheirPlace) {
  Write("probe.tpl", "<p title=\"{{.Name}}\">{{.Name}}</p>");
  ASSERT_TRUE(Start().ok());
  // The same escaping applies in element text and inside the quoted title attribute: < > & ' "
  // each become character references.
  EXPECT_EQ(Get("/probe?t=probe.tpl").body,
            "<p title=\"&lt;i&gt;&amp;&#39;&#34;\">&lt;i&gt;&amp;&#39;&#34;</p>");
}

TEST_F(TemplateRenderTest, AHandlerThatAddsNothingRendersItsDefaultTemplateWithTheRouteAlone) {
  Write("echocontroller/get.tpl", "{{range $k, $v := .}}{{$k}}={{$v}};{{end}}");
  ASSERT_TRUE(Start().ok());
  WireAnswer answer = Get("/getuser");
  EXPECT_EQ(answer.status, 200);
  // The template ranges over the whole data map, which holds only RouterPattern, so nothing but
  // the framework's entry is shown.
  EXPECT_EQ(answer.body, "RouterPattern=/getuser;");
}

TEST_F(TemplateRenderTest, AnEmptyPageIsAnsweredWithLengthZero) {
  Write("index.tpl", "");
  ASSERT_TRUE(Start().ok());
  WireAnswer answer = Get("/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Field("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(answer.Field("Content-Length"), "0");
  EXPECT_EQ(answer.body, "");
}

TEST_F(TemplateRenderTest, AMissingTemplateIsARequestFailure) {
  // The lookup for "/" is exact: Index.tpl differs in case and sub/index.tpl sits in another
  // folder, so neither is used and the full expected path is logged.
  Write("Index.tpl", "wrong case");
  Write("sub/index.tpl", "wrong folder");
  ASSERT_TRUE(Start().ok());
  WireAnswer answer = Get("/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "");
  EXPECT_THAT(Lines(), ::testing::Contains("[C] Handler crashed with error "
                                           "can't find templatefile in the path:" +
                                           settings_.views_path + "/index.tpl"));
}

TEST_F(TemplateRenderTest, AFailedExecutionAnswers500WithNothingOfThePageAndTwoLines) {
  Write("index.tpl", "before{{len 3}}after");
  ASSERT_TRUE(Start().ok());
  WireAnswer answer = Get("/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.Field("Content-Length"), "0");
  // Output produced before the failing action ("before") is discarded, and no Content-Type field
  // is sent.
  EXPECT_EQ(answer.Field("Content-Type"), "<absent>");
  EXPECT_EQ(answer.body, "");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("[D] template Execute err: index.tpl:1: "));
  // The failure is logged twice, first at debug level with a prefix, then at error level with the
  // same text without it.
  EXPECT_EQ(lines[1], "[E] " + lines[0].substr(std::string("[D] template Execute err: ").size()));
}

TEST_F(TemplateRenderTest, AMissingFolderLoadsNothingAndOneThatCannotBeOpenedStopsTheStart) {
  // With no views folder Start still succeeds and logs nothing; the page request then fails with
  // 500 for lack of a template.
  ASSERT_TRUE(Start().ok());
  EXPECT_THAT(Lines(), IsEmpty());
  EXPECT_EQ(Get("/").status, 500);

  std::ofstream(root_ / "file") << "x";
  // A path below a regular file cannot be opened as a folder, which Load reports as "dir open
  // err".
  settings_.views_path = (root_ / "file" / "views").string();
  EXPECT_EQ(Start().message(), "dir open err");
}

TEST_F(TemplateRenderTest, StartFailuresAndTheirLines) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    const char* failure;  // the start's error begins with it
    std::vector<std::string> lines;
  };
  // An unused page that fails to parse still fails the start, in both modes.
  const Case cases[] = {
      {"broken unused page",
       "old/broken.html",
       "{{if}}",
       "old/broken.html:1:",
       {"[E] parse template err: old/broken.html old/broken.html:1: missing value for if"}},
      {"missing reference",
       "index.tpl",
       "{{template \"header.tpl\"}}",
       "can't find template file:header.tpl",
       {}},
  };
  for (const Case& c : cases) {
    // Each case runs in both run modes with a fresh views folder and a fresh capture, so lines
    // from one run do not mix into the next.
    for (std::string run_mode : {"prod", "dev"}) {
      SCOPED_TRACE(std::string(c.name) + " in " + run_mode);
      fs::remove_all(root_ / "views");
      Write(c.file, c.text);
      settings_.run_mode = run_mode;
      logger_.ResetOutputs();
      auto lines = std::make_unique<CapturedLines>();
      lines_ = lines.get();
      logger_.AddOutput("capture", std::move(lines));
      base::Status loaded = Start();
      EXPECT_THAT(loaded.message(), ::testing::StartsWith(c.failure));
      std::vector<std::string> expected = c.lines;
      // In "dev" a failure other than a missing file is also a warning.
      if (run_mode == "dev" && !c.lines.empty()) expected.push_back("[W] " + loaded.message());
      EXPECT_EQ(Lines(), expected);
    }
  }
}

TEST_F(TemplateRenderTest, AFolderBelowThatCannotBeOpenedFailsTheWalk) {
  // A path longer than the system takes: the deepest folder cannot be opened by its path.
  Write("index.tpl", "i");
  // Folders are created relative to an open descriptor, one level at a time, so the full path
  // never has to be passed: 24 names of 200 bytes plus slashes add 4824 bytes.
  int fd = ::open((root_ / "views").c_str(), O_RDONLY | O_DIRECTORY);
  const std::string name(200, 'd');
  for (int depth = 0; depth < 24; ++depth) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  base::Status loaded = Start();
  EXPECT_THAT(loaded.message(), ::testing::StartsWith("open " + settings_.views_path + "/ddd"));
  // The walk failure also goes to the plain callback as one line ending in a newline.
  EXPECT_EQ(plain_, "Walk() returned " + loaded.message() + "\n");
}

TEST_F(TemplateRenderTest, DevModeReReadsThePageBeforeEachRender) {
  settings_.run_mode = "dev";
  Write("index.tpl", "one{{template \"part.tpl\"}}");
  Write("part.tpl", "!");
  ASSERT_TRUE(Start().ok());
  EXPECT_EQ(Get("/").body, "one!");

  // Both the page and the file it references are read again, so the next answer is "two?".
  Write("index.tpl", "two{{template \"part.tpl\"}}");
  Write("part.tpl", "?");
  EXPECT_EQ(Get("/").body, "two?");

  Write("index.tpl", "three{{if}}");
  // A page that no longer parses leaves the last good form in use, and the parse error is logged.
  EXPECT_EQ(Get("/").body, "two?");
  EXPECT_THAT(Lines(),
              ::testing::Contains(HasSubstr("[E] parse template err: index.tpl index.tpl:1:")));

  Write("echocontroller/get.tpl", "new {{.RouterPattern}}");
  // A template file created after the start is picked up, and once removed its last loaded form
  // keeps serving.
  EXPECT_EQ(Get("/getuser").body, "new /getuser");

  fs::remove(root_ / "views" / "echocontroller" / "get.tpl");
  EXPECT_EQ(Get("/getuser").body, "new /getuser");

  Write("index.tpl", "four{{template \"gone.tpl\"}}");
  WireAnswer answer = Get("/");
  // A reference that cannot be found fails the request with 500 and a crash line; the next good
  // write recovers.
  EXPECT_EQ(answer.status, 500);
  EXPECT_THAT(Lines(), ::testing::Contains("[C] Handler crashed with error "
                                           "can't find template file:gone.tpl"));
  Write("index.tpl", "five");
  EXPECT_EQ(Get("/").body, "five");
}

TEST_F(TemplateRenderTest, DevModeRendersWhileTheFileIsReplaced) {
  settings_.run_mode = "dev";
  const std::string forms[] = {std::string(64, 'a'), std::string(64, 'b')};
  Write("index.tpl", forms[0]);
  ASSERT_TRUE(Start().ok());
  std::vector<std::thread> readers;
  std::atomic<int> unexpected = 0;
  // Four threads render 40 times each while the main thread swaps the file 40 times; any body
  // other than one of the two whole forms counts as unexpected.
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        std::string body = Get("/").body;
        if (body != forms[0] && body != forms[1]) ++unexpected;
      }
    });
  }
  // Each new form is written beside the page and renamed over it, so no read sees half a file.
  for (int i = 0; i < 40; ++i) {
    Write("next.txt", forms[i % 2]);
    fs::rename(root_ / "views" / "next.txt", root_ / "views" / "index.tpl");
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(unexpected, 0);
}

TEST_F(TemplateRenderTest, ProdModeRendersWhatWasLoadedAtStart) {
  Write("index.tpl", "one");
  ASSERT_TRUE(Start().ok());
  // In prod mode writes after the start are not seen: the old page is served, and a template added
  // later stays missing, giving 500.
  Write("index.tpl", "two");
  Write("echocontroller/get.tpl", "new");
  EXPECT_EQ(Get("/").body, "one");
  EXPECT_EQ(Get("/getuser").status, 500);
}

}  // namespace
}  // namespace pergola::web
