#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"

namespace pergola::e2e {
namespace {

constexpr std::string_view kHello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

// A loopback socket that listens on a free port for as long as the object lives.
class TakenPort {
 public:
  TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "could not hold a loopback port";
    }
    port_ = ntohs(address.sin_port);
  }
  ~TakenPort() { ::close(fd_); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  unsigned short port() const { return port_; }

 private:
  int fd_;
  unsigned short port_ = 0;
};

// True when a listener on every interface could take `port` now, as the webapp's default
// listener does (dual-stack, address reuse on); false when another process holds it.
bool AllInterfacesFree(unsigned short port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  int off = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_any;
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// Location parts name a source file by its base name and a decimal line: "run.cpp:66".
bool IsLocation(std::string_view location) {
  std::size_t colon = location.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == location.size()) return false;
  if (location.substr(0, colon).find('/') != std::string_view::npos) return false;
  for (char c : location.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// With no configuration file the start line is the only output, without a location part, and
// the run-mode variable changes nothing: no file was read, so the run mode stays "prod".
TEST(StartupE2eTest, DefaultStartWritesOnlyTheStartLine) {
  struct Case {
    const char* name;
    WebApp::Options options;
  };
  const Case cases[] = {
      {"no run-mode variable", {{}, {"PERGOLA_RUNMODE"}, ""}},
      {"run-mode variable dev", {{{"PERGOLA_RUNMODE", "dev"}}, {}, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Else the checks below would talk to whatever holds the port.
    if (!AllInterfacesFree(8080)) {
      GTEST_SKIP() << "port 8080 is held by another process of this machine, and a start "
                      "without a configuration file listens there";
    }
    TempDir dir;
    WebApp app(dir, c.options);
    ASSERT_TRUE(app.WaitUntilListening(8080)) << "no listener on 8080:\n"
                                              << app.Stdout() << app.Stderr();
    std::optional<Response> hello = RoundTrip(8080, kHello);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->body, "hi there");
    EXPECT_FALSE(hello->Field("Server")) << "run mode dev without a configuration file";

    std::string out = app.Stdout();
    ASSERT_EQ(Lines(out).size(), 1u) << out;
    std::optional<LogLine> line = ParseLogLine(Lines(out)[0]);
    ASSERT_TRUE(line) << out;
    EXPECT_EQ(out.substr(24), "\x1b[1;34m[I]\x1b[0m  http server Running on http://:8080\n");
    EXPECT_EQ(app.Stderr(), "");
  }
}

TEST(StartupE2eTest, PortInUseLogsTheStartLineThenACriticalLineAndExitsWithZero) {
  TakenPort taken;
  TempDir dir;
  dir.Write("conf/app.conf", LoopbackConf(taken.port()));
  WebApp app(dir);
  EXPECT_EQ(app.WaitForExit(), 0);

  std::vector<LogLine> lines = LogLines(app.Stdout());
  ASSERT_EQ(lines.size(), 2u) << app.Stdout();
  EXPECT_EQ(lines[0].tag, "[I]");
  EXPECT_EQ(lines[0].message,
            "http server Running on http://127.0.0.1:" + std::to_string(taken.port()));
  EXPECT_EQ(lines[1].tag, "[C]");
  EXPECT_EQ(lines[1].colour, "1;35");
  EXPECT_TRUE(IsLocation(lines[1].location)) << lines[1].location;
  EXPECT_EQ(lines[1].message, "ListenAndServe:  listen tcp 127.0.0.1:" +
                                  std::to_string(taken.port()) + ": Address already in use");
  EXPECT_EQ(app.Stderr(), "");
}

// Every way a start can stop ends the same: "panic: " and the failure on standard error, exit
// status 2, and nothing on standard output, not even the start line. A switch of a feature
// that this build does not have stops the start rather than being passed over.
TEST(StartupE2eTest, StartupFailureWritesPanicAndExitsWithTwo) {
  struct Case {
    const char* conf;
    const char* panic;  // the first line of standard error
  };
  const Case cases[] = {
      {"HTTPPort 9090\n", "panic: read the content error: \"HTTPPort 9090\", should key = val"},
      {"EnableHTTP = off\n", "panic: nothing to serve: EnableHTTP is false"},
      {"SessionOn = true\n", "panic: SessionOn is on, but this build does not have it"},
      {"EnableHTTPS = true\n", "panic: EnableHTTPS is on, but this build does not have it"},
      {"EnableMutualHTTPS = true\n",
       "panic: EnableMutualHTTPS is on, but this build does not have it"},
      {"EnableAdmin = true\n", "panic: EnableAdmin is on, but this build does not have it"},
      {"EnableFcgi = true\n", "panic: EnableFcgi is on, but this build does not have it"},
      {"Graceful = true\n", "panic: Graceful is on, but this build does not have it"},
      {"EnableXSRF = 1\n", "panic: EnableXSRF is on, but this build does not have it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    TempDir dir;
    dir.Write("conf/app.conf", LoopbackConf(FreePort(), c.conf));
    WebApp app(dir);
    EXPECT_EQ(app.WaitForExit(), 2);
    EXPECT_EQ(FirstLine(app.Stderr()), c.panic) << app.Stderr();
    EXPECT_EQ(app.Stdout(), "");
  }
}

// "HTTPPort" 0 leaves the port out of the listen address.
TEST(StartupE2eTest, PortZeroLeavesThePortOutOfTheStartLine) {
  TempDir dir;
  dir.Write("conf/app.conf", "HTTPPort = 0\nFileLineNum = false\n");
  WebApp app(dir);
  ASSERT_TRUE(app.WaitForOutput("\n"));
  std::vector<LogLine> lines = LogLines(app.Stdout());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].message, "http server Running on http://");
}

// "HTTPAddr" and "ListenTCP4" decide which clients the listener takes: the start line names the
// address, and a client over IPv4 or IPv6 loopback is served the greeting or refused.
TEST(StartupE2eTest, ListenAddressDecidesWhichClientsAreServed) {
  struct Case {
    const char* conf;  // the port line follows
    const char* host;  // of the start line
    bool ipv4;
    bool ipv6;
  };
  const Case cases[] = {
      {"", "", true, true},
      {"ListenTCP4 = true\n", "", true, false},
      {"HTTPAddr = [::1]\n", "[::1]", false, true},
      {"HTTPAddr = localhost\nListenTCP4 = true\n", "localhost", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    TempDir dir;
    unsigned short port = FreePort();
    dir.Write("conf/app.conf", std::string(c.conf) + "HTTPPort = " + std::to_string(port) + "\n");
    WebApp app(dir);
    ASSERT_TRUE(app.WaitForOutput("\n"));
    std::vector<LogLine> lines = LogLines(app.Stdout());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].message,
              "http server Running on http://" + std::string(c.host) + ":" + std::to_string(port));
    // The start line comes before the listener opens: a served client may have to try again,
    // and once one was served a refusal is no longer early.
    std::vector<std::pair<const char*, bool>> clients = {{"127.0.0.1", c.ipv4}, {"::1", c.ipv6}};
    std::stable_partition(clients.begin(), clients.end(),
                          [](auto& client) { return client.second; });
    for (auto [client, served] : clients) {
      SCOPED_TRACE(client);
      auto connection = std::make_unique<Connection>(port, client);
      for (int i = 0; i < 500 && served && !connection->connected(); ++i) {
        std::this_thread::sleep_for(10ms);
        connection = std::make_unique<Connection>(port, client);
      }
      ASSERT_EQ(connection->connected(), served);
      if (!served) continue;
      ASSERT_TRUE(connection->Send(kHello));
      std::optional<Response> hello = connection->Read();
      ASSERT_TRUE(hello);
      EXPECT_EQ(hello->body, "hi there");
    }
    EXPECT_EQ(app.Stderr(), "");
  }
}

// An address that cannot be listened on ends serving as a taken port does: the critical line
// names the failure, and the process exits with status 0.
TEST(StartupE2eTest, AddressThatCannotBeListenedOnIsLoggedAndEndsTheProcess) {
  struct Case {
    const char* conf;
    const char* failure;  // after "ListenAndServe:  "
  };
  const Case cases[] = {
      {"HTTPAddr = 127.0.0.1\nHTTPPort = 65536\n", "address 127.0.0.1:65536: invalid port"},
      {"HTTPAddr = ::1\nHTTPPort = 1234\n", "address ::1:1234: too many colons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    TempDir dir;
    dir.Write("conf/app.conf", c.conf);
    WebApp app(dir);
    EXPECT_EQ(app.WaitForExit(), 0);
    std::vector<LogLine> lines = LogLines(app.Stdout());
    ASSERT_EQ(lines.size(), 2u) << app.Stdout();
    EXPECT_EQ(lines[1].tag, "[C]");
    EXPECT_EQ(lines[1].message, "ListenAndServe:  " + std::string(c.failure));
  }
}

}  // namespace
}  // namespace pergola::e2e
