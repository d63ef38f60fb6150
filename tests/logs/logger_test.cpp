/*
 * Checks Logger from what reaches its output and error descriptors: the level tag, optional caller
 * location and message of each line, raw lines, error logs with a name prefix, console settings,
 * replacing and failing outputs, writes to descriptors that take no bytes, and lines from several
 * threads. Each fixture test hands the logger two CapturedFd files and reads entries back with
 * Lines(), which drops the 24-byte time stamp, while LineSink-based setup errors are gathered in
 * stderr_lines_.
 */
#include "logs/logger.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logs/console_output.hpp"
#include "logs/error_log.hpp"
#include "tests/logs/captured_fd.hpp"

namespace pergola::logs {
namespace {

using testing::CapturedFd;
using ::testing::ElementsAre;

// Members are built in declaration order, so out_ and err_ already exist when logger_ takes their
// descriptors, and stderr_lines_ exists before sink_ captures this; reordering them would break
// that.
class LoggerTest : public ::testing::Test {
 protected:
  CapturedFd out_;
  CapturedFd err_;
  Logger logger_{out_.fd(), err_.fd()};
  std::vector<std::string> stderr_lines_;
  LineSink sink_ = [this](std::string_view line) { stderr_lines_.emplace_back(line); };
};

// Each level writes its own tag wrapped in its own escape sequences, followed by two blanks and
// then the message.
TEST_F(LoggerTest, LevelLinesCarryTheColouredTag) {
  struct Row {
    Level level;
    std::string coloured_tag;
  };
  const Row rows[] = {
      {Level::kEmergency, "\x1b[1;37m[M]\x1b[0m"},     {Level::kAlert, "\x1b[1;36m[A]\x1b[0m"},
      {Level::kCritical, "\x1b[1;35m[C]\x1b[0m"},      {Level::kError, "\x1b[1;31m[E]\x1b[0m"},
      {Level::kWarning, "\x1b[1;33m[W]\x1b[0m"},       {Level::kNotice, "\x1b[1;32m[N]\x1b[0m"},
      {Level::kInformational, "\x1b[1;34m[I]\x1b[0m"}, {Level::kDebug, "\x1b[1;44m[D]\x1b[0m"},
  };
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    logger_.Write(row.level, "line", {});
    expected.push_back(row.coloured_tag + "  line");
  }
  EXPECT_EQ(out_.Lines(), expected);
}

TEST_F(LoggerTest, StartLineOfTheDefaultLogger) {
  logger_.Log(Level::kInformational, "http server Running on http://%s", ":8080");
  EXPECT_THAT(out_.Lines(),
              ElementsAre("\x1b[1;34m[I]\x1b[0m  http server Running on http://:8080"));
}

TEST_F(LoggerTest, LocationPartNamesTheCaller) {
  // With the location on, each entry gets a bracketed part after the tag naming the caller's file
  // without its directory and the line of the call.
  logger_.SetLocation(true, 4);
  // Taken one line before the call, so __LINE__ + 1 is the line that Log sees as its caller.
  const int line = __LINE__ + 1;
  logger_.Log(Level::kError, "failed %d", 2);
  logger_.Write(Level::kWarning, Message("nowhere", std::source_location()), {});
  const int raw_line = __LINE__ + 1;
  logger_.Raw("raw");
  EXPECT_THAT(
      out_.Lines(),
      ElementsAre("\x1b[1;31m[E]\x1b[0m [logger_test.cpp:" + std::to_string(line) + "]  failed 2",
                  "\x1b[1;33m[W]\x1b[0m [???:0]  nowhere",
                  "[logger_test.cpp:" + std::to_string(raw_line) + "]  raw"));
}

TEST_F(LoggerTest, RawLinesHaveNoTagAndPassEveryLevel) {
  // Level 1 drops the critical line, yet every raw line still passes; raw entries carry no tag and
  // begin with a single blank.
  logger_.set_level(1);
  logger_.Log(Level::kCritical, "dropped by the logger");
  logger_.Raw("one\n");
  // A line end is added only when the text lacks one, so "one\n" ends with one and "two\n\n" keeps
  // its blank line, read back as " two\n"; the empty text gives just the blank.
  logger_.Raw("two\n\n");
  logger_.Raw("");
  EXPECT_THAT(out_.Lines(), ElementsAre(" one", " two\n", " "));
}

// The prefix is the name in upper case inside brackets plus a blank; a final line end in the text
// is not doubled, line ends inside it are kept, and the entries come out like raw lines, with no
// tag.
TEST_F(LoggerTest, ErrorLogPrefixesTheNameAndAddsOneLineEnd) {
  ErrorLog http(logger_, "http");
  EXPECT_EQ(http.prefix(), "[HTTP] ");
  http.Write("accept: too many open files; retrying in 5ms");
  http.Write("superfluous status\n");
  http.Write("trace:\n  frame one\n  frame two");
  EXPECT_THAT(out_.Lines(), ElementsAre(" [HTTP] accept: too many open files; retrying in 5ms",
                                        " [HTTP] superfluous status",
                                        " [HTTP] trace:\n  frame one\n  frame two"));
}

// ServerErrorLog hands back one object per name, the same object on every call, and its prefix is
// upper-cased like that of any ErrorLog.
TEST(ServerErrorLogTest, OneLogPerName) {
  ErrorLog& http = ServerErrorLog("HTTP");
  EXPECT_EQ(&http, &ServerErrorLog("HTTP"));
  EXPECT_NE(&http, &ServerErrorLog("admin"));
  EXPECT_EQ(ServerErrorLog("admin").prefix(), "[ADMIN] ");
}

struct ConsoleSettingsCase {
  std::string name;
  std::string settings;
  bool ok;
  std::int64_t level;
  bool color;
  // Makes gtest print only the settings text when it shows this parameter.
  friend void PrintTo(const ConsoleSettingsCase& c, std::ostream* os) { *os << c.settings; }
};

class ConsoleSettingsTest : public ::testing::TestWithParam<ConsoleSettingsCase> {};

// A failed Configure leaves both values at their defaults, level 7 and colour on, as shown by the
// row where "level":2 is valid but "color" is not.
TEST_P(ConsoleSettingsTest, ReadsLevelAndColour) {
  const ConsoleSettingsCase& c = GetParam();
  ConsoleOutput console;
  base::Status status = console.Configure(c.settings);
  EXPECT_EQ(status.ok(), c.ok) << status.message();
  EXPECT_EQ(console.level(), c.level);
  EXPECT_EQ(console.color(), c.color);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleSettingsTest,
    ::testing::ValuesIn(std::vector<ConsoleSettingsCase>{
        {"Empty", "", true, 7, true},
        {"EmptyObject", "{}", true, 7, true},
        {"Level", R"({"level":3})", true, 3, true},
        {"NamesInAnyCase", R"({"LEVEL":2,"Color":false})", true, 2, false},
        {"OtherMembersIgnored", R"({"filename":"x.log","level":1})", true, 1, true},
        {"NotJson", "{level:3", false, 7, true},
        {"NotAnObject", "[3]", false, 7, true},
        {"LevelAsText", R"({"level":"3"})", false, 7, true},
        {"LevelFraction", R"({"level":3.5})", false, 7, true},
        {"ColorAsNumber", R"({"color":0})", false, 7, true},
        {"BadMemberChangesNothing", R"({"level":2,"color":"no"})", false, 7, true},
    }),
    [](const auto& info) { return info.param.name; });

// With level 3 and colour off, the error line passes without escape sequences, the warning is
// dropped, the raw line still passes, and nothing is reported to the sink.
TEST_F(LoggerTest, ConsoleOutputSettingsApply) {
  logger_.ResetOutputs();
  ASSERT_TRUE(logger_.SetOutput("console", R"({"level":3,"color":false})", sink_).ok());
  logger_.Log(Level::kError, "kept");
  logger_.Log(Level::kWarning, "dropped");
  logger_.Raw("raw kept");
  EXPECT_THAT(out_.Lines(), ElementsAre("[E]  kept", " raw kept"));
  EXPECT_TRUE(stderr_lines_.empty());
}

// A refused output leaves the logger with no output at all, and a line logged after that writes
// nothing, unlike the fallback after ResetOutputs alone; only the console failure goes to the
// sink, with its own prefix and one line end.
TEST_F(LoggerTest, RefusedOutputsLeaveTheLoggerWithoutOutputs) {
  struct Row {
    std::string name;
    std::string settings;
    std::string error;
    std::size_t stderr_lines;
  };
  const Row rows[] = {
      {"nosuch", "", "logs: unknown adaptername \"nosuch\" (forgotten Register?)", 0},
      {"file", R"({"filename":"a.log"})",
       "logs: the log output \"file\" is not available in this build", 0},
      {"console", "{bad", "console settings are not valid JSON", 1},
  };
  for (const Row& row : rows) {
    stderr_lines_.clear();
    logger_.ResetOutputs();
    base::Status status = logger_.SetOutput(row.name, row.settings, sink_);
    EXPECT_EQ(status.message(), row.error) << row.name;
    ASSERT_EQ(stderr_lines_.size(), row.stderr_lines) << row.name;
    if (row.stderr_lines == 1) {
      EXPECT_EQ(stderr_lines_[0],
                "logs: setting up the console output failed: " + row.error + "\n");
    }
    EXPECT_TRUE(logger_.OutputNames().empty());
    logger_.Log(Level::kCritical, "written nowhere");
  }
  EXPECT_EQ(out_.Text(), "");
}

// The first line logged with no outputs adds the console under the name "console" and goes to it.
TEST_F(LoggerTest, ResetWithoutNewOutputsFallsBackToTheConsole) {
  logger_.ResetOutputs();
  EXPECT_TRUE(logger_.OutputNames().empty());
  logger_.Log(Level::kDebug, "back");
  EXPECT_THAT(logger_.OutputNames(), ElementsAre("console"));
  EXPECT_THAT(out_.Lines(), ElementsAre("\x1b[1;44m[D]\x1b[0m  back"));
}

// Fails on every write, so each logged line produces an error report.
class FailingOutput : public Output {
 public:
  base::Status Write(const LogLine&) override { return base::Status::Error("disk full"); }
};

// The failing output stays in the list after the console, each failure is named on standard error
// in the form checked here, and the console still writes its one line.
TEST_F(LoggerTest, FailingOutputIsNamedOnStandardError) {
  logger_.AddOutput("broken", std::make_unique<FailingOutput>());
  logger_.Log(Level::kInformational, "hello");
  EXPECT_THAT(logger_.OutputNames(), ElementsAre("console", "broken"));
  EXPECT_EQ(err_.Text(), "unable to WriteMsg to adapter:broken,error:disk full\n");
  EXPECT_EQ(out_.Lines().size(), 1u);
}

// A console whose descriptor takes no bytes loses the line: the call returns, standard error
// stays empty (the console reports no failure of its own), and the next line is tried afresh.
TEST(ConsoleWriteFailureTest, LinesThatCannotBeWrittenAreLostQuietly) {
  // Writes to /dev/full always fail, since the device reports that it has no space.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  // A number far above those in use, so that no descriptor opened below takes it again.
  int closed = ::fcntl(full, F_DUPFD_CLOEXEC, 512);
  ::close(closed);
  // Non-blocking, so writes to the pipe once it is full fail instead of waiting.
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC), 0);
  std::size_t filled = 0;
  const std::string filler(4096, 'f');
  // Fills with 4096-byte writes, then one byte at a time, until the pipe takes nothing more;
  // filled counts every byte taken.
  for (ssize_t put; (put = ::write(pipe_ends[1], filler.data(), filler.size())) > 0;) filled += put;
  while (::write(pipe_ends[1], "f", 1) == 1) ++filled;
  struct Case {
    const char* name;
    int fd;
  };
  const Case cases[] = {
      {"a full device", full}, {"a closed descriptor", closed}, {"a full pipe", pipe_ends[1]}};
  // Each logger writes two level lines and a raw line to a descriptor that takes none of them, and
  // its error file must stay empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedFd err;
    Logger logger(c.fd, err.fd());
    logger.Log(Level::kInformational, "lost");
    logger.Raw("lost as well");
    logger.Log(Level::kCritical, "lost too");
    EXPECT_EQ(err.Text(), "");
  }

  // The pipe holds its filler and no part of a line; once read, it takes the next line whole.
  std::string drained(filled + 1, '\0');
  // Asking for one byte more than was filled returns exactly filled, showing that no part of any
  // lost line entered the pipe.
  EXPECT_EQ(::read(pipe_ends[0], drained.data(), drained.size()), static_cast<ssize_t>(filled));
  drained.resize(filled);
  EXPECT_EQ(drained, std::string(filled, 'f'));
  CapturedFd err;
  Logger logger(pipe_ends[1], err.fd());
  logger.Log(Level::kInformational, "written");
  char line[256];
  // The first 24 bytes read are the time stamp, so the rest is compared with the tag, message and
  // line end.
  ssize_t got = ::read(pipe_ends[0], line, sizeof line);
  ASSERT_GT(got, 24);
  EXPECT_EQ(std::string(line + 24, got - 24), "\x1b[1;34m[I]\x1b[0m  written\n");
  // The closed descriptor number is left out because it was closed already.
  for (int fd : {full, pipe_ends[0], pipe_ends[1]}) ::close(fd);
}

// Lines from many threads at once must each arrive whole: one write per line under the lock.
TEST_F(LoggerTest, ConcurrentLinesNeverMix) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string filler(300, 'x');
  std::vector<std::thread> threads;
  // Each thread writes its lines in order, with a 300-byte filler so that each line is long.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        logger_.Log(Level::kInformational, "thread %d line %d %s", t, i, filler);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = out_.Lines();
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
  // next[t] is the line number expected next from thread t, so lines of one thread must arrive in
  // the order written as well as whole.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "\x1b[1;34m[I]\x1b[0m  thread %d line %d", &t, &i), 2)
        << line;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[t]++);
    // The entry must end with a blank and the whole filler, which a line cut short or mixed with
    // another would not.
    EXPECT_EQ(line.substr(line.size() - filler.size() - 1), " " + filler);
  }
}

}  // namespace
}  // namespace pergola::logs
