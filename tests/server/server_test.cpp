#include "server/server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/process_state.hpp"
#include "tests/server/test_client.hpp"
#include "tests/server/test_handler.hpp"

namespace pergola::server {
namespace {

using testing::ScopedEnv;
using testing::ScopedFileSizeLimit;
using testing::StreamEnd;
using testing::TestClient;
using testing::WithoutDate;

class ServerTest : public ::testing::Test {
 protected:
  void Start(std::chrono::seconds timeout = std::chrono::seconds(0)) {
    Options options;
    options.address = "127.0.0.1:0";
    options.loops = 2;
    options.timeout = timeout;
    options.error_log = [this](std::string_view line) { log_.Add(line); };
    server_ = std::make_unique<Server>(options, handler_);
    base::Status opened = server_->Open();
    ASSERT_TRUE(opened.ok()) << opened.message();
    serving_ = std::thread([this] { served_ = server_->Serve(); });
  }
  void SetUp() override { Start(); }
  void TearDown() override {
    server_->Stop();
    serving_.join();
    EXPECT_TRUE(served_.ok()) << served_.message();
  }
  void Restart(std::chrono::seconds timeout) {
    TearDown();
    Start(timeout);
  }

  std::unique_ptr<TestClient> Connect() {
    auto client = std::make_unique<TestClient>(server_->port());
    EXPECT_TRUE(client->connected());
    return client;
  }

  // Sends one request on a fresh connection and reads until the server closes, which it must.
  std::string Exchange(std::string_view request) {
    auto client = Connect();
    client->Send(request);
    std::string answer = WithoutDate(client->ReadAll());
    EXPECT_EQ(client->end(), StreamEnd::kClosed) << request.substr(0, 60);
    return answer;
  }

  // True once the handler has served `count` requests, false after a few seconds.
  bool WaitUntilServed(int count) {
    for (int i = 0; i < 500 && handler_.served < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return handler_.served == count;
  }

  testing::TestHandler handler_;
  testing::LogRecorder log_;
  std::unique_ptr<Server> server_;
  std::thread serving_;
  base::Status served_;
};

const std::string kGreeting =
    "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 8\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nhi there";

TEST_F(ServerTest, GreetingKeepsOrClosesTheConnection) {
  struct Case {
    const char* request;
    std::string want;
    bool stays_open;
  };
  const std::string greeting10 = "HTTP/1.0" + kGreeting.substr(8);
  const Case cases[] = {
      {"GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", kGreeting, true},
      {"GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       kGreeting.substr(0, kGreeting.size() - 10) + "Connection: close\r\n\r\nhi there", false},
      {"GET /hello HTTP/1.0\r\n\r\n", greeting10, false},
      {"GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       greeting10.substr(0, greeting10.size() - 10) + "Connection: keep-alive\r\n\r\nhi there",
       true},
  };
  for (const Case& c : cases) {
    auto client = Connect();
    client->Send(c.request);
    EXPECT_EQ(WithoutDate(client->ReadAnswer()), c.want) << c.request;
    if (c.stays_open) {
      client->Send(c.request);
      EXPECT_EQ(WithoutDate(client->ReadAnswer()), c.want) << "again: " << c.request;
    } else {
      EXPECT_EQ(client->ReadAll(), "") << c.request;
      EXPECT_EQ(client->end(), StreamEnd::kClosed) << c.request;
    }
  }
}

TEST_F(ServerTest, BufferSizeDecidesFraming) {
  const std::string full(2048, 'a');
  EXPECT_EQ(Exchange("GET /bytes/2048 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 2048\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + full);
  EXPECT_EQ(Exchange("GET /bytes/2049 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n801\r\n" + full +
                "a\r\n0\r\n\r\n");
  EXPECT_EQ(Exchange("GET /bytes/2049 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                full + "a");
}

TEST_F(ServerTest, HeadAndBodilessStatusesSendNoBody) {
  auto client = Connect();
  client->Send(
      "HEAD /hello HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /status/204 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /status/304 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(WithoutDate(client->ReadAnswer(true)),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 8\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n");
  EXPECT_EQ(WithoutDate(client->ReadAnswer(true)), "HTTP/1.1 204 No Content\r\nDate: D\r\n\r\n");
  EXPECT_EQ(WithoutDate(client->ReadAnswer(true)),
            "HTTP/1.1 304 Not Modified\r\nDate: D\r\n\r\n");
  // The pipelined request after them proves nothing stray was sent in between.
  EXPECT_EQ(WithoutDate(client->ReadAnswer()), kGreeting);
}

TEST_F(ServerTest, ServerAnswersMalformedAndSpecialRequestsItself) {
  struct Case {
    std::string request;
    std::string want;
  };
  auto refusal = [](std::string text) {
    return "HTTP/1.1 " + text +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + text;
  };
  const Case cases[] = {
      {"GET /hello HTTP/1.1\r\n\r\n", refusal("400 Bad Request: missing required Host header")},
      {"GET /hello HTTP/1.1\r\nHost: x\r\nBad Name: y\r\n\r\n",
       refusal("400 Bad Request: invalid header name")},
      {"NOT A REQUEST\r\n\r\n", refusal("400 Bad Request")},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string((1 << 20) + 8192, 'h') + "\r\n\r\n",
       refusal("431 Request Header Fields Too Large")},
      {"GET /hello HTTP/1.1\r\nHost: x\r\nExpect: 200-ok\r\n\r\n",
       "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nDate: D\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: D\r\nConnection: close\r\n\r\n"},
      {"CONNECT example:443 HTTP/1.1\r\nHost: example:443\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 5\r\n"
       "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\npath="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange(c.request), c.want) << c.request.substr(0, 60);
  }
  EXPECT_EQ(handler_.served, 1);  // only the CONNECT reached the handler
}

TEST_F(ServerTest, UnreadBodyIsDroppedOrClosesTheConnection) {
  auto small = Connect();
  small->Send("GET /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" +
              std::string(1000, 'b') + "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(WithoutDate(small->ReadAnswer()), kGreeting);
  EXPECT_EQ(WithoutDate(small->ReadAnswer()), kGreeting);

  // 262,143 unread bytes are still read and dropped; 262,144 are not worth it.
  auto edge = Connect();
  edge->Send("GET /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 262143\r\n\r\n" +
             std::string(262143, 'b') + "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(WithoutDate(edge->ReadAnswer()), kGreeting);
  EXPECT_EQ(WithoutDate(edge->ReadAnswer()), kGreeting);

  const std::string closing =
      kGreeting.substr(0, kGreeting.size() - 10) + "Connection: close\r\n\r\nhi there";
  for (std::size_t size : {262144u, 300000u}) {
    auto large = Connect();
    large->Send("GET /hello HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) +
                "\r\n\r\n");
    large->Send(std::string(size, 'b'));
    EXPECT_EQ(WithoutDate(large->ReadAll()), closing) << size;
    EXPECT_EQ(large->end(), StreamEnd::kClosed) << size;
  }

  // A client waiting for "100 Continue" gets none when the handler wants no body: the answer
  // comes at once and the connection closes, as the body may or may not follow.
  auto waiting = Connect();
  waiting->Send("GET /hello HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
  EXPECT_EQ(WithoutDate(waiting->ReadAll()), closing);
  EXPECT_EQ(waiting->end(), StreamEnd::kClosed);

  // An endless chunked body: 262,145 bytes are dropped, then the connection closes.
  auto endless = Connect();
  endless->Send("GET /hello HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  std::string chunk = "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
  for (int i = 0; i < 40 && endless->Send(chunk); ++i) {
  }
  EXPECT_EQ(WithoutDate(endless->ReadAll()), closing);
  EXPECT_EQ(endless->end(), StreamEnd::kClosed);
}

TEST_F(ServerTest, BodiesAreReadBeforeTheHandler) {
  auto client = Connect();
  // Chunked, pipelined with a request of stated length.
  client->Send(
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nTrailer: t\r\n\r\n"
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nwxyz");
  EXPECT_EQ(WithoutDate(client->ReadAnswer()),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 5\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\nabcde");
  EXPECT_TRUE(client->ReadAnswer().ends_with("\r\n\r\nwxyz"));

  // "100 Continue" comes before the server waits for the body.
  client->Send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(client->ReadAnswer(true), "HTTP/1.1 100 Continue\r\n\r\n");
  client->Send("123");
  EXPECT_TRUE(client->ReadAnswer().ends_with("\r\n\r\n123"));

  // A body larger than the memory limit goes through a temporary file.
  std::string big(3 << 20, 'q');
  big[12345] = 'Z';
  auto uploader = Connect();
  std::thread sender([&] {
    uploader->Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                   std::to_string(big.size()) + "\r\n\r\n" + big);
  });
  std::string answer = uploader->ReadAnswer();
  sender.join();
  // One write of the whole body: one chunk (3 MiB is 0x300000).
  EXPECT_TRUE(answer.ends_with("\r\n\r\n300000\r\n" + big + "\r\n0\r\n\r\n"))
      << answer.substr(0, 200);
}

TEST_F(ServerTest, HostileClientsDoNotHurtTheServer) {
  // A head cut short by the end of the stream is answered with nothing but a close.
  auto truncated = Connect();
  truncated->Send("GET /hello HTTP/1.1\r\nHo");
  truncated->FinishSending();
  EXPECT_EQ(truncated->ReadAll(), "");
  EXPECT_EQ(truncated->end(), StreamEnd::kClosed);
  {
    // Gone before its answer: the server's writes fail, which is no error of the server's.
    auto vanishing = Connect();
    vanishing->Send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  {
    auto bad_chunks = Connect();
    bad_chunks->Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    std::string answer = bad_chunks->ReadAll();
    EXPECT_NE(answer.find("X-Body: failed\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_EQ(bad_chunks->end(), StreamEnd::kClosed);
  }
  auto streamed = Connect();
  streamed->Send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer = streamed->ReadAnswer();
  EXPECT_NE(answer.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_GT(answer.size(), 320u * 1024);
  EXPECT_EQ(Exchange("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").size(),
            kGreeting.size() + 19);
  // The vanished client's request was served; a client gone is no failure to log.
  EXPECT_TRUE(WaitUntilServed(4)) << handler_.served;
  EXPECT_EQ(log_.lines(), std::vector<std::string>{});
}

// The IMF-fixdate of RFC 9110 5.6.7 for `when`: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string ImfFixdate(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

// "Date" names the second in which the answer was made, in UTC, with the weekday that date has.
// Three answers 0.6 s apart span a change of second, which a date made once and kept misses.
TEST_F(ServerTest, DateIsTheCurrentSecond) {
  for (int round = 0; round < 3; ++round) {
    auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto client = Connect();
    client->Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string answer = client->ReadAnswer();
    auto after = std::chrono::system_clock::now();
    static const std::regex kDate("\r\nDate: ([^\r]*)\r\n");
    std::smatch date;
    ASSERT_TRUE(std::regex_search(answer, date, kDate)) << answer;
    std::vector<std::string> seconds;
    for (auto second = before; second <= after; second += std::chrono::seconds(1)) {
      seconds.push_back(ImfFixdate(second));
    }
    EXPECT_NE(std::find(seconds.begin(), seconds.end(), date[1].str()), seconds.end())
        << date[1] << " is not " << ::testing::PrintToString(seconds);
    if (round < 2) std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
}

// A body past the memory limit that cannot go to its temporary file, because the folder is
// missing or the file cannot grow, is a failed body read for the handler: it gets the bytes kept
// so far, then the failure. The connection closes after the answer, as the rest of the body was
// never read; nothing goes to the error log.
TEST_F(ServerTest, BodyThatCannotGoToItsTemporaryFileFailsTheRead) {
  const std::size_t size = 3 << 20;
  const std::string request =
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
      std::string(size, 'q');
  auto expect_failed_read = [&] {
    auto client = Connect();
    std::thread sender([&] { client->Send(request); });
    std::string answer = client->ReadAnswer();
    sender.join();
    std::size_t head_end = answer.find("\r\n\r\n") + 4;
    EXPECT_NE(answer.substr(0, head_end).find("\r\nX-Body: failed\r\n"), std::string::npos)
        << answer.substr(0, head_end);
    std::size_t echoed = std::stoul(answer.substr(head_end), nullptr, 16);
    EXPECT_LT(echoed, size);
    EXPECT_TRUE(answer.ends_with("\r\n" + std::string(echoed, 'q') + "\r\n0\r\n\r\n"));
    client->Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client->ReadAll(), "");
    EXPECT_EQ(client->end(), StreamEnd::kClosed);
  };
  {
    SCOPED_TRACE("a missing folder");
    ScopedEnv missing("TMPDIR", "/nonexistent-folder-for-bodies");
    expect_failed_read();
  }
  {
    SCOPED_TRACE("a file that cannot grow");
    ScopedFileSizeLimit limit(3 << 19);
    expect_failed_read();
  }
  EXPECT_EQ(log_.lines(), std::vector<std::string>{});
}

// A large answer to a client that does not read holds only that connection: the handler's
// early flush hands the socket what fits and the rest goes out after the handler, so the loop
// goes on serving. Once read, the answer is whole.
TEST_F(ServerTest, AClientThatDoesNotReadHoldsOnlyItsOwnConnection) {
  // More than the server's send buffer and the client's small receive buffer hold.
  const std::size_t size = 8u << 20;
  const std::string request =
      "GET /bytes/" + std::to_string(size) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::vector<std::unique_ptr<TestClient>> stalled;
  for (int i = 0; i < 2; ++i) {  // one on each loop
    stalled.push_back(std::make_unique<TestClient>(server_->port(), "127.0.0.1", 4096));
    ASSERT_TRUE(stalled.back()->connected());
    stalled.back()->Send(request);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Exchange("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").size(),
              kGreeting.size() + 19);
  }
  for (auto& client : stalled) {
    std::string answer = client->ReadAll();
    EXPECT_GT(answer.size(), size);
    EXPECT_TRUE(answer.ends_with("\r\n0\r\n\r\n"));
    EXPECT_EQ(client->end(), StreamEnd::kClosed);
  }
}

// An answer larger than the socket takes at once is written while the client reads it slowly;
// the connection then goes on with the request pipelined behind it, and with the next one.
TEST_F(ServerTest, AnAnswerThatWaitsForTheSocketKeepsTheConnection) {
  // More than the server's send buffer and the client's small receive buffer hold.
  const std::size_t size = 8u << 20;
  TestClient client(server_->port(), "127.0.0.1", 4096);
  ASSERT_TRUE(client.connected());
  client.Send("GET /bytes/" + std::to_string(size) + " HTTP/1.1\r\nHost: x\r\n\r\n" +
              "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string big = client.ReadAnswer();
  EXPECT_GT(big.size(), size);
  EXPECT_TRUE(big.ends_with("\r\n0\r\n\r\n"));
  EXPECT_EQ(WithoutDate(client.ReadAnswer()), kGreeting);
  client.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(WithoutDate(client.ReadAnswer()), kGreeting);
}

TEST_F(ServerTest, FailuresAndSuperfluousStatusGoToTheErrorLog) {
  EXPECT_EQ(Exchange("GET /panic HTTP/1.1\r\nHost: x\r\n\r\n"), "");
  EXPECT_EQ(Exchange("GET /twice HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 1\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\nx");
  std::vector<std::string> lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("http: panic serving 127.0.0.1:")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(": it broke\nframe.cpp:7\n")) << lines[0];
  EXPECT_NE(lines[1].find("superfluous status 500"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("(test_handler.hpp:"), std::string::npos) << lines[1];
}

TEST_F(ServerTest, TimeOutClosesSlowAndIdleConnections) {
  Restart(std::chrono::seconds(1));
  auto slow = Connect();
  slow->Send("GET /hello HTTP/1.1\r\n");
  EXPECT_EQ(slow->ReadAll(), "");
  EXPECT_EQ(slow->end(), StreamEnd::kClosed);
  auto idle = Connect();
  idle->Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(WithoutDate(idle->ReadAnswer()), kGreeting);
  EXPECT_EQ(idle->ReadAll(), "");
  EXPECT_EQ(idle->end(), StreamEnd::kClosed);
}

// The keep-alive timer of the end of a TCP connection at local port `local` whose peer is at port
// `peer`, in seconds left, as /proc/net/tcp and tcp6 show it; nullopt when none runs there.
std::optional<double> KeepAliveSecondsLeft(unsigned short local, unsigned short peer) {
  constexpr int kKeepAliveTimer = 2;  // the "tr" column's code for it
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local_address, peer_address, state, queues, timer;
      fields >> slot >> local_address >> peer_address >> state >> queues >> timer;
      auto port = [](const std::string& address) {
        return std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16);
      };
      if (port(local_address) != local || port(peer_address) != peer) continue;
      if (std::stoi(timer.substr(0, 2), nullptr, 16) != kKeepAliveTimer) return std::nullopt;
      return std::stoul(timer.substr(3), nullptr, 16) / 100.0;  // in 1/100 s
    }
  }
  return std::nullopt;
}

// Unless IPv4 only, the listener takes every family, and accepted connections get TCP
// keep-alive with a period of 3 minutes.
TEST(ServerOpenTest, ListensOnEveryFamilyWithKeepAliveUnlessIpv4Only) {
  for (bool ipv4_only : {false, true}) {
    SCOPED_TRACE(ipv4_only ? "IPv4 only" : "every family");
    testing::TestHandler handler;
    Server server(Options{.address = ":0", .ipv4_only = ipv4_only, .loops = 1}, handler);
    ASSERT_TRUE(server.Open().ok());
    std::thread serving([&] { EXPECT_TRUE(server.Serve().ok()); });
    TestClient v4(server.port());
    v4.Send("GET /peer HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // An IPv4 client of the dual-stack listener shows as IPv4, not as a mapped IPv6 address.
    EXPECT_NE(v4.ReadAll().find("\r\n\r\n127.0.0.1:"), std::string::npos);
    EXPECT_EQ(TestClient(server.port(), "::1").connected(), !ipv4_only);

    TestClient kept(server.port());
    kept.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(kept.ReadAnswer().find("hi there"), std::string::npos);
    // Another timer shows in its place while an acknowledgement is outstanding.
    std::optional<double> left;
    for (int i = 0; i < 50 && !left; ++i) {
      left = KeepAliveSecondsLeft(server.port(), kept.local_port());
      if (!left) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ipv4_only) {
      EXPECT_EQ(left, std::nullopt);
    } else {
      EXPECT_GT(left.value_or(0), 170.0);
      EXPECT_LE(left.value_or(0), 180.0);
    }
    server.Stop();
    serving.join();
  }
}

TEST(ServerOpenTest, RefusesBadAndTakenAddresses) {
  testing::TestHandler handler;
  Server bad(Options{.address = "127.0.0.1:http"}, handler);
  EXPECT_FALSE(bad.Open().ok());
  Server first(Options{.address = "127.0.0.1:0"}, handler);
  ASSERT_TRUE(first.Open().ok());
  Server second(Options{.address = "127.0.0.1:" + std::to_string(first.port())}, handler);
  base::Status taken = second.Open();
  EXPECT_FALSE(taken.ok());
  EXPECT_NE(taken.message().find("listen tcp 127.0.0.1:"), std::string::npos) << taken.message();
}

}  // namespace
}  // namespace pergola::server
