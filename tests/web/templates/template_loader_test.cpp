/*
 * Tests the view-folder scan, the extension check and TemplateBuilder, which compiles one page
 * together with the files it references and the template files of its own folder. Each fixture
 * test gets a fresh temporary folder with "views" inside, filled through Write and removed by the
 * destructor. Build scans the folder at the moment of the call and hands the builder the page's
 * folder group. Render executes the result with a Name holding markup, and builder log lines land
 * in lines_.
 */
#include "web/templates/template_loader.hpp"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logs/logger.hpp"

namespace pergola::web {
namespace {

namespace fs = std::filesystem;

// Keeps the message of every line a logger writes.
class MessageLog : public logs::Output {
 public:
  explicit MessageLog(std::vector<std::string>& lines) : lines_(lines) {}
  base::Status Write(const logs::LogLine& line) override {
    std::lock_guard lock(mutex_);
    // Drops one leading space of the body, so " x" is kept as "x" and tests can match messages
    // from their first word.
    lines_.emplace_back(line.body.substr(line.body.starts_with(' ') ? 1 : 0));
    return {};
  }

 private:
  std::mutex mutex_;
  std::vector<std::string>& lines_;
};

// A fresh folder holding "views", removed afterwards; `logger` keeps its lines in `lines`.
class TemplateLoaderTest : public ::testing::Test {
 protected:
  TemplateLoaderTest() {
    std::string pattern = (fs::temp_directory_path() / "views-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern becomes the created folder's path; it
    // returns null on failure, which the test reports.
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    views_ = (root_ / "views").string();
    // Removing the default outputs leaves the capture as the only destination, so lines_ holds
    // just what the code under test logs.
    logger_.ResetOutputs();
    logger_.AddOutput("capture", std::make_unique<MessageLog>(lines_));
  }
  ~TemplateLoaderTest() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& content) const {
    fs::path path = fs::path(views_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  // Builds `page` with the files of its folder as the scan finds them.
  BuildResult Build(const std::string& page, const std::string& left = "{{",
                    const std::string& right = "}}") {
    ViewsScan scan = ScanViews(views_);
    EXPECT_EQ(scan.state, ViewsScan::State::kFound);
    // Only files in the page's own folder are passed as the group; referenced files elsewhere are
    // loaded by the builder itself.
    return TemplateBuilder(views_, left, right, logger_).Build(page, scan.files.GroupOf(page));
  }

  // Executes `page` of a successful build with {"Name": "<b>"}; the error text when it fails.
  static std::string Render(const BuildResult& built, const std::string& page) {
    if (!built.ok()) return "build failed: " + built.message();
    std::string out;
    // Name is "<b>", so an output of "&lt;b&gt;" shows that the value was escaped as HTML.
    base::Status done = built->Execute(page, tmpl::Value::Map{{"Name", "<b>"}}, out);
    return done.ok() ? out : done.message();
  }

  fs::path root_;
  std::string views_;
  std::vector<std::string> lines_;
  logs::Logger logger_;
};

TEST(TemplateExtensionTest, ComparesTheEndingByteForByte) {
  struct Case {
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"index.tpl", true},   {"a/b.html", true},    {"x.tmpl", true},     {".tpl", true},
      {"index.TPL", false},  {"index.Html", false}, {"notes.txt", false}, {"tpl", false},
      {"index.xtpl", false}, {"index.tpl~", false}, {"index", false},     {"a.tpl/b", false},
  };
  // Only the lower-case endings .tpl, .html and .tmpl at the very end count; a name that is only
  // the ending, such as ".tpl", counts too, while "a.tpl/b" does not.
  for (const Case& c : cases) EXPECT_EQ(HasTemplateExtension(c.path), c.expected) << c.path;
}

TEST_F(TemplateLoaderTest, ScanFindsTemplateFilesAndSkipsLinksAndOtherNames) {
  Write("index.tpl", "i");
  Write("Index.TPL", "upper");
  Write("notes.txt", "{{broken");
  Write("sub/page.html", "p");
  Write("sub/deep/x.tmpl", "x");
  Write("old/readme.md", "r");
  // Symbolic links, to a file or to a folder, are left out of the scan, as are folders with no
  // template files.
  fs::create_symlink("index.tpl", fs::path(views_) / "link.tpl");
  fs::create_directory_symlink("sub", fs::path(views_) / "linked");
  fs::create_directory(fs::path(views_) / "empty");

  ViewsScan scan = ScanViews(views_);
  ASSERT_EQ(scan.state, ViewsScan::State::kFound);
  EXPECT_EQ(Sorted(scan.files.names),
            (std::vector<std::string>{"index.tpl", "sub/deep/x.tmpl", "sub/page.html"}));
  auto group = [&scan](std::string_view name) {
    std::span<const std::string> names = scan.files.GroupOf(name);
    return Sorted({names.begin(), names.end()});
  };
  using Names = std::vector<std::string>;
  // A group is the template files in the same folder as the name, whether or not the name exists:
  // "other.tpl" gets index.tpl, and "old/a.tpl" gets nothing because old holds only a .md file.
  EXPECT_EQ(group("other.tpl"), Names{"index.tpl"});
  EXPECT_EQ(group("sub/any.tpl"), Names{"sub/page.html"});
  EXPECT_EQ(group("sub/deep/x.tmpl"), Names{"sub/deep/x.tmpl"});
  EXPECT_TRUE(group("old/a.tpl").empty());
}

TEST_F(TemplateLoaderTest, NamesAreRelativeHoweverTheFolderIsWritten) {
  Write("index.tpl", "i");
  Write("getusercontroller/get.tpl", "g");
  fs::create_directory_symlink("views", root_ / "through-link");
  const std::vector<std::string> expected{"getusercontroller/get.tpl", "index.tpl"};
  // A trailing slash, a "." step and a linked path all yield the same names, relative to the views
  // folder.
  for (const std::string& path : {views_, views_ + "/", (root_ / "." / "views").string(),
                                  (root_ / "through-link").string()}) {
    ViewsScan scan = ScanViews(path);
    ASSERT_EQ(scan.state, ViewsScan::State::kFound) << path;
    EXPECT_EQ(Sorted(scan.files.names), expected) << path;
  }
}

TEST_F(TemplateLoaderTest, ScanOfAMissingFolderOrAFileFindsNothing) {
  // A folder that does not exist is kMissing, but a plain file at that path counts as found with
  // no names.
  EXPECT_EQ(ScanViews(views_).state, ViewsScan::State::kMissing);
  std::ofstream(views_) << "not a folder";
  ViewsScan scan = ScanViews(views_);
  EXPECT_EQ(scan.state, ViewsScan::State::kFound);
  EXPECT_TRUE(scan.files.names.empty());
}

TEST_F(TemplateLoaderTest, ReferencesLoadFromTheViewsFolderAndUpFromTheReferringFile) {
  Write("header.tpl", "H");
  Write("sub/header.tpl", "wrong header");
  Write("footer.tpl", "F");
  Write("sub/b.tpl", "B{{template \"../c.tpl\"}}");
  Write("c.tpl", "C");
  Write("sub/c.tpl", "wrong c");
  Write(
      "sub/a/page.tpl",
      "{{template \"header.tpl\"}}|{{ template  \"../b.tpl\" }}|{{template \"../../footer.tpl\"}}");
  // Traced: "header.tpl" comes from the views folder, not sub; "../b.tpl" from sub/a is sub/b.tpl,
  // whose "../c.tpl" is the top c.tpl, not sub/c.tpl; "../../footer.tpl" reaches footer.tpl,
  // giving "H|BC|F".
  BuildResult built = Build("sub/a/page.tpl");
  EXPECT_EQ(Render(built, "sub/a/page.tpl"), "H|BC|F");
}

TEST_F(TemplateLoaderTest, AMissingReferenceIsAMissingFileNotAParseError) {
  Write("index.tpl", "{{template \"header.tpl\"}}");
  BuildResult built = Build("index.tpl");
  EXPECT_TRUE(IsMissingFile(built));
  EXPECT_EQ(built.kind(), base::ErrorKind::kNotFound);
  EXPECT_EQ(built.message(), "can't find template file:header.tpl");

  // A file missing two references deep is reported by its own name, nav.html, not by the file that
  // refers to it.
  Write("header.tpl", "{{template \"nav.html\" .}}");
  built = Build("index.tpl");
  EXPECT_TRUE(IsMissingFile(built));
  EXPECT_EQ(built.message(), "can't find template file:nav.html");
}

TEST_F(TemplateLoaderTest, AReferencedFileThatDoesNotParseFailsTheBuildWithItsError) {
  Write("index.tpl", "{{template \"header.tpl\"}}");
  Write("header.tpl", "line one\n{{end}}");
  BuildResult built = Build("index.tpl");
  EXPECT_FALSE(built.ok());
  EXPECT_FALSE(IsMissingFile(built));
  EXPECT_EQ(built.kind(), base::ErrorKind::kMalformed);
  EXPECT_TRUE(built.message().starts_with("header.tpl:2:")) << built.message();
}

TEST_F(TemplateLoaderTest, NamesWithoutExtensionAreFoundAmongTheDefinitionsOfTheFolder) {
  // A name with no template extension is looked up among the definitions of the page's folder
  // group; sub/parts.tpl belongs to another group and is not consulted.
  Write("index.tpl", "[{{template \"parts\" .}}]");
  Write("parts.tpl", "{{define \"parts\"}}{{.Name}}{{end}}");
  Write("sub/parts.tpl", "{{define \"other\"}}no{{end}}");
  EXPECT_EQ(Render(Build("index.tpl"), "index.tpl"), "[&lt;b&gt;]");
}

TEST_F(TemplateLoaderTest, DefinitionsInOtherFoldersAreNotFound) {
  Write("index.tpl", "[{{template \"parts\"}}]");
  Write("sub/parts.tpl", "{{define \"parts\"}}x{{end}}");
  BuildResult built = Build("index.tpl");
  ASSERT_TRUE(built.ok());
  EXPECT_NE(Render(built, "index.tpl").find("no such template \"parts\""), std::string::npos);
}

TEST_F(TemplateLoaderTest, ADefinitionPullsInWhatItsFileUses) {
  Write("index.tpl", "{{template \"layout\"}}");
  // Loading layout.tpl for its definition also loads what it references: the menu definition from
  // the group and x.tpl by file name, giving "(mx)".
  Write("layout.tpl", "{{define \"layout\"}}({{template \"menu\"}}{{template \"x.tpl\"}}){{end}}");
  Write("menu.tpl", "{{define \"menu\"}}m{{end}}");
  Write("x.tpl", "x");
  EXPECT_EQ(Render(Build("index.tpl"), "index.tpl"), "(mx)");
}

TEST_F(TemplateLoaderTest, GroupFilesThatFailAreLeftOutWithADebugLine) {
  Write("index.tpl", "{{template \"parts\"}}");
  Write("bad.tpl", "{{define \"parts\"}}bad{{end}}{{if}}");
  Write("good.tpl", "{{define \"parts\"}}good{{end}}");
  fs::create_directory(fs::path(views_) / "dir.tpl");
  // The group holds a file that does not exist, a folder named like a template and a file that
  // fails to parse. Each is skipped with one line, in group order, while good.tpl still supplies
  // "parts".
  const std::vector<std::string> group{"index.tpl", "gone.tpl", "dir.tpl", "bad.tpl", "good.tpl"};
  BuildResult built = TemplateBuilder(views_, "{{", "}}", logger_).Build("index.tpl", group);
  EXPECT_EQ(Render(built, "index.tpl"), "good");
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_TRUE(lines_[0].starts_with("template file parse error, not success open file: "))
      << lines_[0];
  EXPECT_TRUE(lines_[1].starts_with("template file parse error, not success read file: "))
      << lines_[1];
  EXPECT_TRUE(lines_[2].starts_with("template parse file err: bad.tpl:1:")) << lines_[2];
}

TEST_F(TemplateLoaderTest, AGroupFileIsLoadedOnceEvenWhenItsDefinitionIsOnlyText) {
  // The {{define}} sits in a comment, so loading the file never defines "x".
  Write("index.tpl", "{{template \"x\"}}");
  // Loading loop.tpl to look for "x" meets a reference to "x" again; the build still ends, and the
  // name stays undefined at render time.
  Write("loop.tpl", "{{/* {{define \"x\"}} */}}{{template \"x\"}}");
  BuildResult built = Build("index.tpl");
  ASSERT_TRUE(built.ok());
  EXPECT_NE(Render(built, "index.tpl").find("no such template \"x\""), std::string::npos);
}

TEST_F(TemplateLoaderTest, DelimitersFromTheSettingsOpenReferencesToo) {
  Write("index.tpl", "<<template \"h.tpl\" .>>{{.Name}}");
  Write("h.tpl", "<<.Name>>");
  // With "<<" and ">>" as delimiters the reference opens h.tpl and its action runs, while the
  // literal {{.Name}} passes through as text.
  EXPECT_EQ(Render(Build("index.tpl", "<<", ">>"), "index.tpl"), "&lt;b&gt;{{.Name}}");
}

}  // namespace
}  // namespace pergola::web
