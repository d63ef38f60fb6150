/*
 * Tests LoadConfig. It picks a config file from a working directory and a program path, parses it
 * into a ConfigStore, reads Settings from it and sets up the logger it is given. Each test gets a
 * temporary folder holding "wd" and "app". Source() passes those paths to LoadConfig, along with
 * an environment lookup over env_ and a sink that collects stderr lines in stderr_lines_. The
 * cases cover which file is chosen, how the run-mode variable changes the file name and the
 * section used, which read failures abort the load, how include lines merge files, and how the log
 * location part and the log outputs follow the loaded settings.
 */
#include "web/config/config_loader.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/logs/captured_fd.hpp"

namespace pergola::web {
namespace {

namespace fs = std::filesystem;
using logs::testing::CapturedFd;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A fresh folder per test, with a working directory "wd" and a program folder "app" in it.
class ConfigLoaderTest : public ::testing::Test {
 protected:
  ConfigLoaderTest() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer;
    // pattern.data() provides it.
    std::string pattern = (fs::temp_directory_path() / "config-test-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "wd");
    fs::create_directories(root_ / "app");
  }
  ~ConfigLoaderTest() override { fs::remove_all(root_); }

  // Creates missing parent folders first, so a nested path such as wd/conf/sub/extra.conf can be
  // written in one call. The temporary ofstream is flushed and closed at the end of the statement.
  void Write(const fs::path& relative, std::string_view content) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << content;
  }
  std::string Path(const fs::path& relative) const { return (root_ / relative).string(); }

  // The program path names a file "webapp" inside app, which makes app the program folder. The
  // lambdas capture this, so a ConfigSource must not outlive the fixture.
  ConfigSource Source() {
    return {Path("app/webapp"), Path("wd"),
            [this](std::string_view name) -> std::optional<std::string> {
              auto found = env_.find(std::string(name));
              if (found == env_.end()) return std::nullopt;
              return found->second;
            },
            [this](std::string_view line) { stderr_lines_.emplace_back(line); }};
  }

  // On failure this records a test failure and returns a default LoadedConfig, so the test can go
  // on to its other checks.
  LoadedConfig MustLoad() {
    base::Result<LoadedConfig> loaded = LoadConfig(Source(), logger_);
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    return loaded.ok() ? std::move(loaded).value() : LoadedConfig();
  }

  fs::path root_;
  std::map<std::string, std::string> env_;
  std::vector<std::string> stderr_lines_;
  // Declared before logger_ because members are initialised in declaration order, and logger_ is
  // built from this descriptor.
  CapturedFd out_;
  logs::Logger logger_{out_.fd()};
};

TEST_F(ConfigLoaderTest, WithoutAFileEverythingKeepsItsDefault) {
  // With the variable set to dev, LoadConfig looks only for dev.app.conf. That file is absent, so
  // nothing is applied.
  env_[std::string(kRunModeVariable)] = "dev";
  Write("wd/conf/app.conf", "RunMode = dev\n");  // ignored: the variable names dev.app.conf
  LoadedConfig loaded = MustLoad();
  EXPECT_FALSE(loaded.file_applied);
  EXPECT_TRUE(loaded.store.empty());
  EXPECT_EQ(loaded.settings.run_mode, "prod");
  EXPECT_FALSE(logger_.location_on());
  // With no file applied, the logger keeps only its console output and has no location part.
  EXPECT_THAT(logger_.OutputNames(), ElementsAre("console"));
}

TEST_F(ConfigLoaderTest, WorkingDirectoryComesBeforeTheProgramFolder) {
  Write("app/conf/app.conf", "AppName = beside-program\n");
  // Only the program folder has a file at first, so it is used. Once wd has one, wd wins.
  EXPECT_EQ(MustLoad().settings.app_name, "beside-program");
  Write("wd/conf/app.conf", "AppName = working-dir\n");
  LoadedConfig loaded = MustLoad();
  EXPECT_EQ(loaded.settings.app_name, "working-dir");
  EXPECT_EQ(loaded.file_path, Path("wd/conf/app.conf"));
}

TEST_F(ConfigLoaderTest, CandidatesFromTheProgramPath) {
  ConfigSource source = Source();
  // The trailing slash is not doubled: the first candidate is still "/srv/site/conf/app.conf".
  source.working_dir = "/srv/site/";
  struct Row {
    std::string program_path;
    std::string second;
  };
  // The second candidate is conf/ beside the program, resolved against the working directory. A
  // bare name or an empty path gives the working directory again, and the list still has two
  // entries. "./build//webapp" is normalised, "../bin" climbs from /srv/site to /srv, and an
  // absolute path is used as it stands.
  for (const Row& row : std::vector<Row>{{"webapp", "/srv/site/conf/app.conf"},
                                         {"", "/srv/site/conf/app.conf"},
                                         {"./build//webapp", "/srv/site/build/conf/app.conf"},
                                         {"../bin/webapp", "/srv/bin/conf/app.conf"},
                                         {"/opt/w/webapp", "/opt/w/conf/app.conf"}}) {
    source.program_path = row.program_path;
    EXPECT_THAT(ConfigCandidates(source, "app.conf"),
                ElementsAre("/srv/site/conf/app.conf", row.second))
        << row.program_path;
  }
}

TEST_F(ConfigLoaderTest, RunModeVariableNamesTheFileAndWinsAfterTheKeys) {
  env_[std::string(kRunModeVariable)] = "dev";
  Write("wd/conf/app.conf", "AppName = ignored\n");
  // Top keys here are read while the run mode is still "prod". StaticDir, in [dev], is read after
  // the mode becomes dev.
  Write("wd/conf/dev.app.conf", R"(AppName = dev-file
HTTPPort = 7000
[dev]
HTTPPort = 9090
StaticDir = assets
)");
  LoadedConfig loaded = MustLoad();
  EXPECT_EQ(loaded.settings.app_name, "dev-file");
  EXPECT_EQ(loaded.settings.http_port, 7000);  // read while the run mode was still "prod"
  EXPECT_EQ(loaded.settings.run_mode, "dev");
  EXPECT_EQ(loaded.store.run_mode(), "dev");
  EXPECT_THAT(loaded.settings.static_dirs, ElementsAre(StaticDirEntry{"/assets", "assets"}));
}

TEST_F(ConfigLoaderTest, RunModeIsLookedUpAgainInItsOwnSection) {
  // The top RunMode selects dev, and RunMode is then read once more from [dev], which gives
  // "staging".
  Write("wd/conf/app.conf", "RunMode = dev\n[dev]\nRunMode = staging\n");
  EXPECT_EQ(MustLoad().settings.run_mode, "staging");
}

TEST_F(ConfigLoaderTest, FilesThatCannotBeReadStopTheStart) {
  struct Row {
    std::string name;
    std::function<void()> arrange;
    std::string error_start;
    std::string error_part;
  };
  // In the first row a plain file named conf makes the open fail with "Not a directory". In the
  // second, app.conf is a folder, so the read fails. The third has a line without "=".
  const std::vector<Row> rows = {
      {"ConfIsARegularFile", [&] { Write("wd/conf", "x"); }, "open " + Path("wd/conf/app.conf"),
       "Not a directory"},
      {"FileIsAFolder", [&] { fs::create_directories(root_ / "wd/conf/app.conf"); },
       "read " + Path("wd/conf/app.conf"), "Is a directory"},
      {"BadLine", [&] { Write("wd/conf/app.conf", "a = 1\nb 2\n"); },
       "read the content error: \"b 2\", should key = val", ""},
  };
  for (const Row& row : rows) {
    // Clearing wd/conf first keeps one row's setup from leaking into the next.
    fs::remove_all(root_ / "wd/conf");
    // A valid file beside the program exists in every row. The load still fails, so a
    // working-directory file that cannot be read stops the start and is not skipped.
    Write("app/conf/app.conf", "AppName = valid\n");
    row.arrange();
    base::Result<LoadedConfig> loaded = LoadConfig(Source(), logger_);
    ASSERT_FALSE(loaded.ok()) << row.name;
    EXPECT_THAT(loaded.message(), StartsWith(row.error_start)) << row.name;
    EXPECT_THAT(loaded.message(), HasSubstr(row.error_part)) << row.name;
  }
  ConfigSource no_working_dir = Source();
  // With an empty working directory the load fails; only that outcome is checked.
  no_working_dir.working_dir.clear();
  EXPECT_FALSE(LoadConfig(no_working_dir, logger_).ok());
}

TEST_F(ConfigLoaderTest, IncludesAreLowerCasedRelativeAndMerged) {
  // The include inside [dev] names "Sub/Extra.conf". It is lower-cased to sub/extra.conf and
  // resolved against the including file's folder.
  Write("wd/conf/app.conf", R"(AppName = main
[dev]
Include "Sub/Extra.conf"
Port = 2
)");
  Write("wd/conf/sub/extra.conf",
        "AppName = included\nViews = v\n[dev]\nPort = 1\nHost = h\n"
        "include deeper.conf\n");
  Write("wd/conf/sub/deeper.conf", "[other]\nk = deep\n");
  base::Result<ConfigStore> store = ConfigStore::Load(Path("wd/conf/app.conf"), {});
  ASSERT_TRUE(store.ok()) << store.message();
  // "main" is replaced because the include line comes after it.
  EXPECT_EQ(store->Find("appname"), "included");  // above the included file's first header
  EXPECT_EQ(store->Find("views"), "v");
  EXPECT_EQ(store->Find("dev::port"), "2");  // the line after the include wins
  EXPECT_EQ(store->Find("dev::host"), "h");
  // deeper.conf is found in sub/, so includes are resolved relative to the file that holds the
  // include, not the first file.
  EXPECT_EQ(store->Find("other::k"), "deep");
}

TEST_F(ConfigLoaderTest, IncludeFailuresStopTheStart) {
  Write("wd/conf/missing.conf", "include nowhere.conf\n");
  Write("wd/conf/self.conf", "a = 1\ninclude self.conf\n");
  Write("wd/conf/a.conf", "include b.conf\n");
  // "./A.conf" lower-cases to a.conf, closing the loop a -> b -> a.
  Write("wd/conf/b.conf", "include ./A.conf\n");
  Write("wd/conf/bad.conf", "include broken.conf\n");
  Write("wd/conf/broken.conf", "oops\n");
  struct Row {
    std::string file;
    std::string error;
  };
  // Both cycles name the file loading started from. A bad line inside an included file gives the
  // same message as at the top level, with no file name.
  for (const Row& row : std::vector<Row>{
           {"missing.conf", "open " + Path("wd/conf/nowhere.conf") + ": No such file or directory"},
           {"self.conf", "include cycle: " + Path("wd/conf/self.conf") +
                             " includes itself, directly or through other files"},
           {"a.conf", "include cycle: " + Path("wd/conf/a.conf") +
                          " includes itself, directly or through other files"},
           {"bad.conf", "read the content error: \"oops\", should key = val"}}) {
    base::Result<ConfigStore> store = ConfigStore::Load(Path("wd/conf/" + row.file), {});
    ASSERT_FALSE(store.ok()) << row.file;
    EXPECT_EQ(store.message(), row.error);
  }
  // Including the same file twice side by side is no cycle.
  Write("wd/conf/twice.conf", "include extra.conf\ninclude extra.conf\n");
  Write("wd/conf/extra.conf", "k = v\n");
  // Including the same file twice side by side is accepted, so the cycle check looks only at files
  // still open on the current include chain.
  EXPECT_TRUE(ConfigStore::Load(Path("wd/conf/twice.conf"), {}).ok());
}

TEST_F(ConfigLoaderTest, AppliedFileTurnsOnTheLocationPart) {
  Write("wd/conf/app.conf", "AppName = x\n");
  // Applying any file turns the location part on, at depth kLogLocationDepth.
  MustLoad();
  EXPECT_TRUE(logger_.location_on());
  EXPECT_EQ(logger_.location_depth(), kLogLocationDepth);
  // The location part prints the caller's file and line, so the expected line is that of the Log
  // call just below.
  const int line = __LINE__ + 1;
  logger_.Log(logs::Level::kInformational, "started");
  EXPECT_THAT(out_.Lines(), ElementsAre("\x1b[1;34m[I]\x1b[0m [config_loader_test.cpp:" +
                                        std::to_string(line) + "]  started"));

  // The same logger is reused: loading with FileLineNum = false turns the part off again.
  Write("wd/conf/app.conf", "FileLineNum = false\n");
  MustLoad();
  EXPECT_FALSE(logger_.location_on());
}

TEST_F(ConfigLoaderTest, LogOutputsAreSetUpOrReported) {
  struct Row {
    std::string name;
    std::string value;
    std::vector<std::string> stderr_lines;
    std::vector<std::string> written;  // of an error line and a warning line, after loading
  };
  // A console level of 3 with no colour lets only the error line through, plain. "console" with no
  // comma gives no valid entry, so the console with colours stays and both lines appear. When the
  // only entry fails, errors go to the stderr sink and nothing is written, so no console output is
  // left as a fallback.
  const std::vector<Row> rows = {
      {"ConsoleLevel", R"(console,{"level":3,"color":false})", {}, {"[E]  e"}},
      {"NoValidEntryFallsBackToTheConsole",
       "console",
       {},
       {"\x1b[1;31m[E]\x1b[0m  e", "\x1b[1;33m[W]\x1b[0m  w"}},
      {"UnknownName",
       "nosuch,",
       {"nosuch with the config \"\" got err:logs: unknown adaptername \"nosuch\" (forgotten "
        "Register?)\n"},
       {}},
      {"KnownButNotAvailable",
       R"(file,{"filename":"a.log"})",
       {"file with the config \"{\\\"filename\\\":\\\"a.log\\\"}\" got err:logs: the log output "
        "\"file\" is not available in this build\n"},
       {}},
      {"ConsoleSettingsNotJson",
       "console,{level",
       {"logs: setting up the console output failed: console settings are not valid JSON\n",
        "console with the config \"{level\" got err:console settings are not valid JSON\n"},
       {}},
  };
  for (const Row& row : rows) {
    // A fresh descriptor and logger for each row, and a cleared stderr_lines_, keep rows from
    // seeing each other's output.
    CapturedFd out;
    logs::Logger logger(out.fd());
    stderr_lines_.clear();
    // FileLineNum = false keeps the location part out of the written lines so they can be compared
    // exactly.
    Write("wd/conf/app.conf", "FileLineNum = false\nLogOutputs = " + row.value + "\n");
    base::Result<LoadedConfig> loaded = LoadConfig(Source(), logger);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(stderr_lines_, row.stderr_lines) << row.name;
    logger.Log(logs::Level::kError, "e");
    logger.Log(logs::Level::kWarning, "w");
    EXPECT_EQ(out.Lines(), row.written) << row.name;
  }
}

}  // namespace
}  // namespace pergola::web
