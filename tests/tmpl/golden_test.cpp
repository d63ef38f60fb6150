#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tmpl/test_data.hpp"

// Each folder of testdata/ is one case: its *.tpl files are parsed into one set in name order,
// then "main.tpl" is executed with the test data. want.html holds the exact expected output, or
// error.txt the exact error text of the step that failed (its trailing line end is ignored); a
// case with neither or both fails.
namespace pergola::tmpl {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WithoutLastLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(TMPL_TESTDATA_DIR)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, MatchesTheExpectedOutputOrError) {
  fs::path dir = fs::path(TMPL_TESTDATA_DIR) / GetParam();
  // A case states exactly one expectation; a folder with neither file would otherwise expect
  // whatever the missing file reads as, an empty page.
  bool wants_error = fs::exists(dir / "error.txt");
  bool wants_page = fs::exists(dir / "want.html");
  ASSERT_NE(wants_error, wants_page) << dir << " must hold exactly one of error.txt and want.html";
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".tpl") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  TemplateSet set;
  std::string result;
  for (const fs::path& file : files) {
    base::Status parsed = set.Parse(file.filename().string(), ReadFile(file));
    if (!parsed.ok()) {
      result = "error: " + parsed.message();
      break;
    }
  }
  if (result.empty()) {
    base::Status done = set.Execute("main.tpl", TestData(), result);
    if (!done.ok()) result = "error: " + done.message();
  }
  if (wants_error) {
    EXPECT_EQ(result, "error: " + WithoutLastLineEnd(ReadFile(dir / "error.txt")));
  } else {
    EXPECT_EQ(result, ReadFile(dir / "want.html"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, testing::ValuesIn(CaseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pergola::tmpl
