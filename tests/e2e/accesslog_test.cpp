#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "tests/e2e/e2e_support.hpp"

namespace pergola::e2e {
namespace {

constexpr std::string_view kGreen = "\x1b[97;42m";
constexpr std::string_view kYellow = "\x1b[97;43m";
constexpr std::string_view kBlue = "\x1b[97;44m";
constexpr std::string_view kReset = "\x1b[0m";

std::string Get(std::string_view target, std::string_view fields = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" + std::string(fields) + "\r\n";
}

// The messages of the lines that hold `marker`, from the marker on (the time stamp, tag and
// location part before it are the console logger's).
std::vector<std::string> MessagesFrom(const WebApp& app, std::string_view marker) {
  std::vector<std::string> messages;
  for (const std::string& line : Lines(app.Stdout())) {
    std::size_t at = line.find(marker);
    if (at != std::string::npos) messages.push_back(line.substr(at));
  }
  return messages;
}

// True when `text` has the length of `shape` and, place by place, a digit where it holds "9", a
// letter where it holds "a", and its other characters as they are.
bool HasShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool fits = shape[i] == '9'   ? base::IsDigit(text[i])
                : shape[i] == 'a' ? base::IsAlpha(text[i])
                                  : text[i] == shape[i];
    if (!fits) return false;
  }
  return true;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && HasShape(text, std::string(text.size(), '9'));
}

// A duration of the debug line: blanks, then digits with an optional fraction that does not end
// in 0, then "ns", "µs", "ms" or "s".
bool IsDuration(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  for (std::string_view unit : {"ns", "\xc2\xb5s", "ms", "s"}) {
    if (!text.ends_with(unit)) continue;
    std::string_view number = text.substr(0, text.size() - unit.size());
    std::size_t dot = number.find('.');
    if (dot == std::string_view::npos) return IsDigits(number);
    return IsDigits(number.substr(0, dot)) && IsDigits(number.substr(dot + 1)) &&
           !number.ends_with('0');
  }
  return false;
}

// An Apache-style record from 127.0.0.1 with a real start time: the address, the time stamp on
// the 12-hour clock, the quoted request text with status and 0 bytes, the elapsed seconds with
// six decimals, then `tail` (the referrer and user agent).
void ExpectApacheRecord(std::string_view record, std::string_view request_and_status,
                        std::string_view tail) {
  const std::string_view prefix = "127.0.0.1 - - [";
  ASSERT_TRUE(record.starts_with(prefix)) << record;
  std::string_view rest = record.substr(prefix.size());
  ASSERT_TRUE(HasShape(rest.substr(0, 20), "99/aaa/9999 99:99:99")) << record;
  int hour = std::stoi(std::string(rest.substr(12, 2)));
  EXPECT_TRUE(hour >= 1 && hour <= 12) << record;
  const std::string quoted = "] \"" + std::string(request_and_status) + "\" ";
  rest.remove_prefix(20);
  ASSERT_TRUE(rest.starts_with(quoted)) << record;
  rest.remove_prefix(quoted.size());
  std::size_t dot = rest.find('.');
  ASSERT_NE(dot, std::string_view::npos) << record;
  EXPECT_TRUE(IsDigits(rest.substr(0, dot))) << record;
  EXPECT_TRUE(HasShape(rest.substr(dot, 7), ".999999")) << record;
  EXPECT_EQ(rest.substr(std::min(dot + 7, rest.size())), tail) << record;
}

// RFC 3339 with up to nine fraction digits and "Z" or a numeric offset.
bool IsRfc3339(std::string_view text) {
  if (text.size() < 20 || !HasShape(text.substr(0, 19), "9999-99-99T99:99:99")) return false;
  text.remove_prefix(19);
  if (text.starts_with('.')) {
    std::size_t digits = 1;
    while (digits < text.size() && base::IsDigit(text[digits])) ++digits;
    if (digits == 1 || digits > 10) return false;
    text.remove_prefix(digits);
  }
  return text == "Z" || (text.size() == 6 && (text[0] == '+' || text[0] == '-') &&
                         HasShape(text.substr(1), "99:99"));
}

class AccessLogE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("static/site.css", "body { margin: 0 }\n");
    dir_.Write("views/index.tpl", "<p>index</p>\n");
  }

  // Starts the application with `conf`, sends each request on a fresh connection and waits for
  // its answer, so that every line the requests leave is on standard output on return.
  Started Serve(std::string_view conf, const std::vector<std::string>& requests) {
    Started started = StartWithConf(dir_, conf);
    for (const std::string& request : requests) {
      EXPECT_TRUE(RoundTrip(started.port, request).has_value()) << request;
    }
    return started;
  }

  TempDir dir_;
};

// "|      127.0.0.1|" + status colour ... : the debug line cut into its fields at "|".
struct DebugFields {
  std::string address, status, elapsed, match, rest;
};

DebugFields SplitDebugLine(std::string_view message) {
  std::vector<std::string> parts;
  for (std::size_t bar; (bar = message.find('|', 1)) != std::string_view::npos;) {
    parts.emplace_back(message.substr(1, bar - 1));
    message.remove_prefix(bar);
  }
  parts.emplace_back(message.substr(1));
  parts.resize(5);
  return {parts[0], parts[1], parts[2], parts[3], parts[4]};
}

TEST_F(AccessLogE2eTest, DevModeWritesColouredDebugLines) {
  Started started =
      Serve("RunMode = dev\n", {Get("/hello"), Get("/static/site.css"), Get("/nowhere")});
  std::vector<std::string> lines = MessagesFrom(*started.app, "|      127.0.0.1|");
  ASSERT_EQ(lines.size(), 3u) << started.app->Stdout();

  const std::string ok = std::string(kGreen) + " 200 " + std::string(kReset);
  const std::string get = std::string(kBlue) + " GET     " + std::string(kReset) + " ";
  struct Want {
    std::string status, match, rest;
  };
  const Want wants[] = {
      {ok, "   match", get + "/hello   r:/hello"},
      {ok, "   match", get + "/static/site.css"},
      {std::string(kYellow) + " 404 " + std::string(kReset), " nomatch", get + "/nowhere"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    DebugFields fields = SplitDebugLine(lines[i]);
    EXPECT_EQ(fields.status, wants[i].status) << lines[i];
    EXPECT_EQ(fields.match, wants[i].match) << lines[i];
    EXPECT_EQ(fields.rest, wants[i].rest) << lines[i];
    EXPECT_TRUE(IsDuration(fields.elapsed)) << lines[i];
    bool micro = fields.elapsed.find("\xc2\xb5") != std::string::npos;
    EXPECT_EQ(fields.elapsed.size() - (micro ? 1 : 0), 13u) << "13 characters: " << lines[i];
  }
  for (const std::string& line : Lines(started.app->Stdout())) {
    if (line.find('|') != std::string::npos) {
      EXPECT_NE(line.find("\x1b[1;44m[D]\x1b[0m"), std::string::npos) << line;
    }
  }
}

TEST_F(AccessLogE2eTest, AccessLogsWriteRecordsInsteadOfDebugLines) {
  Started started = Serve("RunMode = dev\nAccessLogs = true\n",
                          {Get("/nowhere"), Get("/static/site.css"), Get("/staticfiles"),
                           Get("/hello?a=1", "User-Agent: e2e-agent\r\n")});
  std::string out = started.app->Stdout();
  EXPECT_EQ(out.find("[D]"), std::string::npos) << out;
  EXPECT_EQ(out.find("/static"), std::string::npos) << out;

  std::vector<std::string> records = MessagesFrom(*started.app, "127.0.0.1 - - [");
  ASSERT_EQ(records.size(), 3u) << out;
  EXPECT_EQ(records[0],
            "127.0.0.1 - - [01/Jan/0001 12:00:00] \"GET /nowhere HTTP/1.1 404 0\" 0.000000");
  ExpectApacheRecord(records[1], "GET /nowhere HTTP/1.1 404 0", "");
  ExpectApacheRecord(records[2], "GET /hello?a=1 HTTP/1.1 200 0", "  e2e-agent");
}

TEST_F(AccessLogE2eTest, OtherFormatWritesJsonRecords) {
  Started started =
      Serve("AccessLogs = true\nAccessLogsFormat = JSON\n", {Get("/hello", "Referer: <r>&\r\n")});
  std::vector<std::string> records = MessagesFrom(*started.app, "{\"remote_addr\":");
  ASSERT_EQ(records.size(), 1u) << started.app->Stdout();
  EXPECT_NE(records[0].find(R"("http_referrer":"<r>&")"), std::string::npos) << records[0];
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(records[0]);
  std::vector<std::string> names;
  for (const auto& member : record.items()) names.push_back(member.key());
  EXPECT_EQ(names, (std::vector<std::string>{"remote_addr", "request_time", "request_method",
                                             "request", "server_protocol", "host", "status",
                                             "body_bytes_sent", "elapsed_time", "http_referrer",
                                             "http_user_agent", "remote_user"}));
  EXPECT_EQ(record["request"], "GET /hello HTTP/1.1");
  EXPECT_EQ(record["host"], "x");
  EXPECT_EQ(record["status"], 200);
  EXPECT_TRUE(record["elapsed_time"].is_number_integer());
  EXPECT_TRUE(IsRfc3339(record["request_time"].get<std::string>())) << records[0];
}

TEST_F(AccessLogE2eTest, DefaultSettingsLeaveOnlyTheStartLine) {
  Started started = Serve("", {Get("/hello"), Get("/nowhere"), Get("/static/site.css")});
  std::vector<std::string> lines = Lines(started.app->Stdout());
  ASSERT_EQ(lines.size(), 1u) << started.app->Stdout();
  EXPECT_NE(lines[0].find("http server Running on http://"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace pergola::e2e
