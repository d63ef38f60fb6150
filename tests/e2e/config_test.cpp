#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"

namespace pergola::e2e {
namespace {

constexpr std::string_view kHello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr std::string_view kMkcol = "MKCOL / HTTP/1.1\r\nHost: x\r\n\r\n";

// Replaces every "{good}" and "{bad}" in `text` with the two ports.
std::string WithPorts(std::string text, unsigned short good, unsigned short bad) {
  for (auto [name, port] : {std::pair{"{good}", good}, std::pair{"{bad}", bad}}) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
      text.replace(at, std::string_view(name).size(), std::to_string(port));
    }
  }
  return text;
}

// Which port the program listens on shows which keys of which file were read: "{good}" is the
// port that the lookup rules must pick, "{bad}" one they must pass over.
TEST(ConfigE2eTest, ListensOnThePortThatTheLookupRulesPick) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    std::vector<std::pair<std::string, std::string>> env;
    bool run_mode_dev;  // shown by the "Server" field that only run mode dev adds
  };
  const Case cases[] = {
      {"the run mode's section first",
       {{"conf/app.conf",
         "RunMode = dev\nHTTPAddr = 127.0.0.1\nHTTPPort = {bad}\n[dev]\nHTTPPort = {good}\n"}},
       {}, true},
      {"keys and headers in any letter case",
       {{"conf/app.conf",
         "runmode = dev\nhttpaddr = 127.0.0.1\nhttpport = {bad}\n[DEV]\nHttpPort = {good}\n"}},
       {}, true},
      {"a value that does not parse falls back to the default section",
       {{"conf/app.conf",
         "RunMode = dev\nHTTPAddr = 127.0.0.1\nHTTPPort = {good}\n[dev]\nHTTPPort = 0x1F90\n"}},
       {}, true},
      {"the run-mode variable reads only its own file",
       {{"conf/app.conf", "this line would stop the start\n"},
        {"conf/dev.app.conf", "HTTPAddr = 127.0.0.1\nHTTPPort = {good}\n[dev]\nHTTPPort = {bad}\n"}},
       {{"PERGOLA_RUNMODE", "dev"}}, true},
      {"an include line, its name lower-cased",
       {{"conf/app.conf", "HTTPAddr = 127.0.0.1\nHTTPPort = {bad}\ninclude Extra.conf\n"},
        {"conf/extra.conf", "HTTPPort = {good}\n"}},
       {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    unsigned short good = FreePort();
    unsigned short bad = FreePort();
    for (const auto& [file, text] : c.files) dir.Write(file, WithPorts(text, good, bad));
    WebApp app(dir, {c.env, {"PERGOLA_RUNMODE"}, ""});
    ASSERT_TRUE(app.WaitUntilListening(good)) << app.Stdout() << app.Stderr();
    std::optional<Response> hello = RoundTrip(good, kHello);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->body, "hi there");
    EXPECT_EQ(hello->Field("Server").has_value(), c.run_mode_dev);
    EXPECT_EQ(app.Stderr(), "");
  }
}

TEST(ConfigE2eTest, FilesThatCannotBeReadOrParsedStopTheStart) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    const char* panic;  // the first line of standard error; "{dir}" is the working folder
  };
  const Case cases[] = {
      // Beside the program lies a valid file; the working folder's candidate still counts.
      {"a regular file named conf", {{"conf", "HTTPPort = 1\n"}},
       "panic: open {dir}/conf/app.conf: Not a directory"},
      {"a key and a value without \"=\"", {{"conf/app.conf", "HTTPPort 9090\n"}},
       "panic: read the content error: \"HTTPPort 9090\", should key = val"},
      {"a header followed by a comment", {{"conf/app.conf", "[dev] # the dev section\n"}},
       "panic: read the content error: \"[dev] # the dev section\", should key = val"},
      {"an include of a missing file", {{"conf/app.conf", "include missing.conf\n"}},
       "panic: open {dir}/conf/missing.conf: No such file or directory"},
      {"a bad line in an included file",
       {{"conf/app.conf", "include extra.conf\n"}, {"conf/extra.conf", "bad line\n"}},
       "panic: read the content error: \"bad line\", should key = val"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir program_folder;
    program_folder.Write("conf/app.conf", LoopbackConf(FreePort()));
    for (const auto& [file, text] : c.files) dir.Write(file, text);
    WebApp app(dir, {{}, {"PERGOLA_RUNMODE"}, (program_folder.path() / "webapp").string()});
    EXPECT_EQ(app.WaitForExit(), 2);
    std::string panic = c.panic;
    if (std::size_t at = panic.find("{dir}"); at != std::string::npos) {
      panic.replace(at, 5, std::filesystem::canonical(dir.path()).string());
    }
    EXPECT_EQ(FirstLine(app.Stderr()), panic) << app.Stderr();
    EXPECT_EQ(app.Stdout(), "");
  }
}

// The start line carries "[file:line] " once a file was read, unless "FileLineNum" is false.
TEST(ConfigE2eTest, LocationPartFollowsFileLineNum) {
  struct Case {
    const char* name;
    const char* extra;
    bool location;
  };
  const Case cases[] = {
      {"default", "", true},
      {"FileLineNum false", "FileLineNum = false\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Started started = StartWithConf(dir, c.extra);
    std::vector<std::string> lines = Lines(started.app->Stdout());
    ASSERT_EQ(lines.size(), 1u) << started.app->Stdout();
    std::optional<LogLine> line = ParseLogLine(lines[0]);
    ASSERT_TRUE(line) << lines[0];
    EXPECT_EQ(line->message, "http server Running on http://127.0.0.1:" +
                                 std::to_string(started.port));
    EXPECT_EQ(!line->location.empty(), c.location) << lines[0];
    if (c.location) {
      EXPECT_EQ(lines[0].substr(24, 16), "\x1b[1;34m[I]\x1b[0m [");
      EXPECT_NE(line->location.find(".cpp:"), std::string::npos) << line->location;
    } else {
      EXPECT_EQ(lines[0].substr(24), "\x1b[1;34m[I]\x1b[0m  http server Running on http://127.0.0.1:" +
                                         std::to_string(started.port));
    }
  }
}

// A console level of 3 keeps levels 0 to 3: the informational start line goes, the critical
// lines of a failed request stay.
TEST(ConfigE2eTest, ConsoleLevelDropsTheLevelsAboveIt) {
  TempDir dir;
  Started started = StartWithConf(dir, "LogOutputs = console,{\"level\":3}\n");
  std::optional<Response> failed = RoundTrip(started.port, kMkcol);
  ASSERT_TRUE(failed) << started.app->Stdout() << started.app->Stderr();
  EXPECT_EQ(failed->status, 500);
  std::vector<LogLine> lines = LogLines(started.app->Stdout());
  ASSERT_GE(lines.size(), 3u) << started.app->Stdout();
  for (const LogLine& line : lines) EXPECT_EQ(line.tag, "[C]") << line.message;
  EXPECT_EQ(started.app->Stderr(), "");
}

// A console output that cannot be set up is named on standard error; with no output left, no
// log line is written anywhere, not even the critical lines of a failed request.
TEST(ConfigE2eTest, LogOutputThatCannotBeSetUpLeavesNoLogLine) {
  struct Case {
    const char* name;
    const char* value;
    std::size_t stderr_lines;
    const char* last_line;
  };
  const Case cases[] = {
      {"settings that are not JSON", "console,{\"level\":", 2,
       "console with the config \"{\\\"level\\\":\" got err:"},
      {"an unknown output", "nosuch,", 1,
       "nosuch with the config \"\" got err:logs: unknown adaptername \"nosuch\" (forgotten "
       "Register?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Started started = StartWithConf(dir, std::string("LogOutputs = ") + c.value + "\n");
    std::optional<Response> failed = RoundTrip(started.port, kMkcol);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(started.app->Stdout(), "");
    std::vector<std::string> lines = Lines(started.app->Stderr());
    ASSERT_EQ(lines.size(), c.stderr_lines) << started.app->Stderr();
    EXPECT_TRUE(lines.back().starts_with(c.last_line)) << lines.back();
  }
}

}  // namespace
}  // namespace pergola::e2e
