#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_descriptor.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/http_bodies.hpp"
#include "tests/e2e/load_crowd.hpp"
#include "tests/e2e/load_support.hpp"

namespace pergola::e2e {
namespace {

constexpr std::string_view kHello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr std::string_view kHelloThenClose =
    "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
constexpr std::size_t kBigFileSize = 16 * 1024 * 1024;

// One greeting on a fresh connection; empty when it came whole, else what went wrong.
std::string GreetOnce(unsigned short port) {
  std::optional<Response> answer = RoundTrip(port, kHello);
  if (!answer) return "no whole answer";
  if (answer->status != 200 || answer->body != "hi there") return answer->raw;
  return {};
}

// Greets on fresh connections from a thread of its own until stopped, so that a test can tell
// that the server went on serving others while it was busy with something else.
class OtherClients {
 public:
  explicit OtherClients(unsigned short port)
      : thread_([this, port] {
          while (!stop_) {
            std::string fault = GreetOnce(port);
            if (!fault.empty()) {
              fault_ = fault;
              return;
            }
            ++answered_;
            // A greeting every few milliseconds shows that others are served; a flood would
            // only fill the local port range with closed connections.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~OtherClients() { Stop(); }

  // Stops and returns what went wrong first, empty when every greeting came.
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return fault_;
  }
  int answered() const { return answered_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::string fault_;
  std::thread thread_;
};

// Keep-alive connections, each greeted once, that stay open while a test counts the server's
// descriptors. A loop sets up its descriptors for waiting on sockets when its first connection
// comes, and the accept loop hands connections to the loops in turn: twice as many connections
// as cores reach every loop. Since they stay open, no closing connection of theirs blurs a count.
class EveryLoopServing {
 public:
  explicit EveryLoopServing(unsigned short port) {
    for (unsigned i = 0; i < 2 * std::max(std::thread::hardware_concurrency(), 1u); ++i) {
      auto connection = std::make_unique<Connection>(port);
      std::optional<Response> answer;
      if (connection->Send(kHello)) answer = connection->Read();
      greeted_ = greeted_ && answer && answer->body == "hi there";
      connections_.push_back(std::move(connection));
    }
  }
  bool greeted() const { return greeted_; }

 private:
  std::vector<std::unique_ptr<Connection>> connections_;
  bool greeted_ = true;
};

// The server's descriptors come back to `count` once it has closed what a test left it with;
// a closing connection may linger a moment for the client to finish.
void ExpectFdCountReturnsTo(pid_t pid, std::size_t count) {
  std::optional<std::size_t> now;
  EXPECT_TRUE(WaitUntil([&] { return (now = OpenFdCount(pid)) == count; }, 15s))
      << "open descriptors: " << now.value_or(0) << ", before: " << count;
}

// Ten thousand keep-alive connections held open at once, each greeted once: the server keeps
// greeting others on fresh connections meanwhile and afterwards, and every held connection
// still answers a second request.
TEST(LoadE2eTest, TenThousandKeepAliveConnectionsHeldOpenStayServed) {
  constexpr std::size_t kHeld = 10'000;
  // Room beside the held sockets for the test's own descriptors, and the server's listener,
  // loops, logs and greetings of other clients.
  constexpr rlim_t kNeeded = kHeld + 512;
  RaisedFileLimit limit;
  if (limit.soft() < kNeeded) {
    GTEST_SKIP() << "RLIMIT_NOFILE allows " << limit.soft() << " descriptors, " << kNeeded
                 << " are needed";
  }
  TempDir dir;
  Started started = StartWithConf(dir);
  pid_t pid = started.app->pid();
  std::optional<long> server_limit = OpenFileSoftLimit(pid);
  ASSERT_TRUE(server_limit);
  if (*server_limit >= 0 && static_cast<rlim_t>(*server_limit) < kNeeded) {
    GTEST_SKIP() << "the server may open " << *server_limit << " descriptors, " << kNeeded
                 << " are needed";
  }
  EveryLoopServing warm(started.port);
  ASSERT_TRUE(warm.greeted());
  std::optional<std::size_t> idle_fds = OpenFdCount(pid);
  ASSERT_TRUE(idle_fds);

  Crowd crowd(started.port);
  {
    OtherClients others(started.port);
    ASSERT_TRUE(WaitUntil([&] { return others.answered() > 0; }, 10s));
    EXPECT_EQ(crowd.Open(kHeld, kHello, 40s), "");
    EXPECT_EQ(others.Stop(), "");
  }
  ASSERT_EQ(crowd.size(), kHeld);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(GreetOnce(started.port), "") << i;
  // The second request closes each connection from the server's side, so that the waits of
  // closed connections stay with the server and use none of the test's local ports.
  EXPECT_EQ(crowd.GreetEach(kHelloThenClose, 40s), "");
  crowd.CloseAll();
  ExpectFdCountReturnsTo(pid, *idle_fds);
}

// A server that has run out of descriptors keeps serving the connections it has, says so on its
// error log, and takes in the connections that waited in the listener's backlog once
// descriptors are free again.
TEST(LoadE2eTest, AServerOutOfDescriptorsAcceptsAgainOnceSomeAreFree) {
  constexpr rlim_t kRoom = 40;  // connections the lowered limit leaves room for
  constexpr std::size_t kClients = kRoom + 20;
  TempDir dir;
  Started started = StartWithConf(dir);
  pid_t pid = started.app->pid();
  EveryLoopServing warm(started.port);
  ASSERT_TRUE(warm.greeted());
  std::optional<std::size_t> idle_fds = OpenFdCount(pid);
  ASSERT_TRUE(idle_fds);
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = *idle_fds + kRoom;
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);

  std::vector<std::unique_ptr<RawClient>> clients;
  for (std::size_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(started.port));
    ASSERT_TRUE(clients.back()->connected() && clients.back()->Send(kHello)) << i;
  }
  ASSERT_TRUE(started.app->WaitForOutput("accept failed: Too many open files", 10s))
      << started.app->Stdout();
  // Each client leaves once it is answered, which frees a descriptor for one still waiting.
  std::vector<std::string> received(kClients);
  std::size_t answered = 0;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (answered < kClients && std::chrono::steady_clock::now() < deadline) {
    for (std::size_t i = 0; i < kClients; ++i) {
      if (!clients[i]->connected()) continue;
      bool open = clients[i]->Receive(received[i], 4096, 0ms).has_value();
      if (!open || AnswerLength(received[i]) > 0) {
        EXPECT_TRUE(IsGreeting(received[i])) << i << ": " << received[i];
        clients[i]->Close();
        ++answered;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(answered, kClients);
  EXPECT_EQ(GreetOnce(started.port), "");
}

// How a client leaves a request or an answer it has begun.
enum class Leave { kClose, kReset };

// Clients that leave in the middle of a request (in the head, in a body of stated length, in a
// chunked body, in a multipart upload the server spools to a file) or in the middle of a large
// answer, by closing or by a reset: others are served while each is there and after it left,
// and the server holds no more descriptors than before.
TEST(LoadE2eTest, ClientsLeavingMidRequestOrMidAnswerLeaveNothingOpen) {
  const std::string upload = Request(
      "POST", "/getuser", kMultipart,
      MultipartBody("b", {{"name=\"upload\"; filename=\"big.bin\"", std::string(4 << 20, 'f')}}));
  struct Case {
    const char* name;
    std::string sent;
    bool in_answer;  // reads the start of the answer before leaving
  };
  const Case cases[] = {
      {"in the head", "GET /hello HTTP/1.1\r\nHost: x\r\nX-Field: abc", false},
      {"in a body of stated length",
       Request("POST", "/getuser", std::string(kUrlEncoded) + "Content-Length: 100000\r\n",
               "data=" + std::string(50'000, 'a')),
       false},
      {"in a chunked body",
       Request("POST", "/getuser", std::string(kUrlEncoded) + "Transfer-Encoding: chunked\r\n",
               "10000\r\ndata=" + std::string(30'000, 'a')),
       false},
      // Half the upload is more than the server keeps in memory: the rest goes to a file.
      {"in a multipart upload", upload.substr(0, upload.size() / 2), false},
      {"in the answer of a large file", "GET /static/big.bin HTTP/1.1\r\nHost: x\r\n\r\n", true},
  };
  TempDir dir;
  dir.Write("static/big.bin", std::string(kBigFileSize, 'z'));
  dir.MakeDir("tmp");
  WebApp::Options options;
  options.env.emplace_back("TMPDIR", (dir.path() / "tmp").string());
  Started started = StartWithConf(dir, "", std::move(options));
  pid_t pid = started.app->pid();
  // The file is read into the server's cache once, so that the count below holds no
  // descriptor of a file being read; the connection stays open, like those of `warm`.
  Connection filler(started.port);
  std::optional<Response> whole;
  // 16 MiB into a client that parses as it reads: slow under a sanitizer on a busy machine.
  if (filler.Send(cases[4].sent)) whole = filler.Read(false, 60s);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->body.size(), kBigFileSize);
  EveryLoopServing warm(started.port);
  ASSERT_TRUE(warm.greeted());
  std::optional<std::size_t> idle_fds = OpenFdCount(pid);
  ASSERT_TRUE(idle_fds);

  for (const Case& c : cases) {
    for (Leave leave : {Leave::kClose, Leave::kReset}) {
      SCOPED_TRACE(std::string(c.name) + (leave == Leave::kClose ? ", closing" : ", resetting"));
      // A small receive window keeps most of a large answer waiting in the server.
      RawClient client(started.port, c.in_answer ? 64 * 1024 : 0);
      ASSERT_TRUE(client.connected());
      ASSERT_TRUE(client.Send(c.sent));
      if (c.in_answer) {
        std::string start;
        while (start.size() < 64 * 1024) ASSERT_TRUE(client.Receive(start, 16 * 1024, 10s) > 0u);
        EXPECT_TRUE(start.starts_with("HTTP/1.1 200 OK\r\n"));
      } else {
        ASSERT_TRUE(client.WaitUntilServerRead(10s));
      }
      EXPECT_EQ(GreetOnce(started.port), "") << "while the client is there";
      leave == Leave::kClose ? client.Close() : client.Reset();
      EXPECT_EQ(GreetOnce(started.port), "") << "after the client left";
      ExpectFdCountReturnsTo(pid, *idle_fds);
    }
  }
  EXPECT_EQ(EntryNames(dir.path() / "tmp"), std::vector<std::string>{});
}

constexpr auto kSlowGiveUp = 15s;

// What a slow client saw: whether the server cut it off and after how long, and what it received
// (or what else went wrong).
struct SlowOutcome {
  bool cut_off = false;
  std::chrono::milliseconds after{0};
  std::string received;
};

// Sends `bytes` one at a time, every `pause` from now on, watching for the server to close,
// until the answer has come or kSlowGiveUp has passed.
SlowOutcome Trickle(RawClient& client, std::string_view bytes, std::chrono::milliseconds pause) {
  SlowOutcome outcome;
  auto start = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  };
  for (std::size_t sent = 0; since() < kSlowGiveUp;) {
    bool closed = false;
    if (sent < bytes.size()) closed = !client.Send(bytes.substr(sent++, 1));
    closed = closed || !client.Receive(outcome.received, 4096, pause);
    if (closed) {
      outcome.cut_off = true;
      break;
    }
    if (sent == bytes.size() && AnswerLength(outcome.received) > 0) break;
  }
  outcome.after = since();
  return outcome;
}

// A byte every quarter second: the 33 bytes of the head would take eight seconds.
SlowOutcome TooSlowOnAFreshConnection(unsigned short port) {
  RawClient client(port);
  return Trickle(client, kHello, 250ms);
}

// The same on a connection that has been answered once: the limit runs from the first byte of
// the next head.
SlowOutcome TooSlowAfterARequest(unsigned short port) {
  RawClient client(port);
  std::string first;
  bool greeted = client.Send(kHello) && client.ReceiveAnswer(first, 10s) && IsGreeting(first);
  SlowOutcome outcome = Trickle(client, kHello, 250ms);
  if (!greeted) outcome.received = "no first greeting: " + first;
  return outcome;
}

// The head at once, then its body of 33 bytes a quarter second apart: the body shares the
// head's limit.
SlowOutcome TooSlowInTheBody(unsigned short port) {
  RawClient client(port);
  const std::string body = "data=" + std::string(28, 'a');
  const std::string head =
      Request("POST", "/getuser",
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n");
  if (!client.Send(head)) return {};
  return Trickle(client, body, 250ms);
}

// A byte every 10 ms: the whole head within a third of a second.
SlowOutcome SlowWithinTheLimit(unsigned short port) {
  RawClient client(port);
  return Trickle(client, kHello, 10ms);
}

// Asks for a large file through a tiny receive window and reads none of it: the answer backs up
// in the server until its write limit. The server's end of the connection shows the cut.
SlowOutcome NeverReadingTheAnswer(unsigned short port) {
  RawClient client(port, 4096);
  SlowOutcome outcome;
  auto start = std::chrono::steady_clock::now();
  if (!client.Send("GET /static/big.bin HTTP/1.1\r\nHost: x\r\n\r\n")) return outcome;
  outcome.cut_off = WaitUntil(
      [&] {
        std::optional<ServerEnd> end = client.ServerSide();
        return !end || end->state != ServerEnd::kEstablished;
      },
      kSlowGiveUp);
  outcome.after = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // What the server had queued before the cut still arrives, then the end of the stream.
  if (!client.DrainUntilClosed(20s)) outcome.received = "no end of stream";
  return outcome;
}

// With "ServerTimeOut = 2", clients that send their head (or body) a byte at a time slower than
// the limit allows are cut off without an answer soon after the limit, and so is one that never
// reads its answer; one that sends its head slowly but within the limit is answered. Others are
// served all the while.
TEST(LoadE2eTest, SlowClientsAreCutOffAtTheTimeLimit) {
  constexpr auto kLimit = 2s;
  // How late after the limit the server may close: a timer's lateness on a loaded machine under
  // a sanitizer, well below the eight seconds the slow clients would take to send.
  constexpr auto kGrace = 5s;
  struct Case {
    const char* name;
    SlowOutcome (*client)(unsigned short port);
    bool answered;
  };
  const Case cases[] = {
      {"head on a fresh connection", TooSlowOnAFreshConnection, false},
      {"head after a first request", TooSlowAfterARequest, false},
      {"body", TooSlowInTheBody, false},
      {"head within the limit", SlowWithinTheLimit, true},
      {"answer never read", NeverReadingTheAnswer, false},
  };
  TempDir dir;
  dir.Write("static/big.bin", std::string(kBigFileSize, 'z'));
  Started started = StartWithConf(dir, "ServerTimeOut = 2\n");
  std::vector<std::future<SlowOutcome>> clients;
  for (const Case& c : cases)
    clients.push_back(std::async(std::launch::async, c.client, started.port));
  OtherClients others(started.port);
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    SlowOutcome outcome = clients[i].get();
    if (cases[i].answered) {
      EXPECT_FALSE(outcome.cut_off) << "after " << outcome.after.count() << " ms";
      EXPECT_TRUE(IsGreeting(outcome.received)) << outcome.received;
    } else {
      EXPECT_TRUE(outcome.cut_off);
      EXPECT_LE(outcome.after, kLimit + kGrace);
      EXPECT_EQ(outcome.received, "");
    }
  }
  EXPECT_EQ(others.Stop(), "");
  EXPECT_GT(others.answered(), 0);
}

// Sends `requests` greetings on `connection` in pipelined batches, reading each batch's answers
// before sending the next; empty when every answer was a greeting.
std::string GreetPipelined(Connection& connection, int requests) {
  constexpr int kBatch = 100;
  std::string batch;
  for (int i = 0; i < kBatch; ++i) batch += kHello;
  for (int done = 0; done < requests; done += kBatch) {
    if (!connection.Send(batch)) return "the send failed after " + std::to_string(done);
    for (int i = 0; i < kBatch; ++i) {
      std::optional<Response> answer = connection.Read();
      if (!answer || answer->body != "hi there") {
        return "answer " + std::to_string(done + i) + ": " + (answer ? answer->raw : "none");
      }
    }
  }
  return {};
}

// `per_connection` greetings on every connection at once, a thread each.
std::string GreetOnEach(std::vector<std::unique_ptr<Connection>>& connections, int per_connection) {
  std::vector<std::future<std::string>> runs;
  for (auto& connection : connections) {
    runs.push_back(
        std::async(std::launch::async, GreetPipelined, std::ref(*connection), per_connection));
  }
  std::string faults;
  for (auto& run : runs) faults += run.get();
  return faults;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// AddressSanitizer keeps freed memory in a quarantine (256 MiB by default) before reusing it, so
// the server's resident memory would grow with the traffic until the quarantine is full; without
// one it follows the live heap, as in a plain build.
WebApp::Options WithoutQuarantine() {
  WebApp::Options options;
  if (kAddressSanitizer) {
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string flags = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    options.env.emplace_back("ASAN_OPTIONS", flags + "quarantine_size_mb=0");
  }
  return options;
}

// A hundred thousand requests on four keep-alive connections leave the server's descriptors and
// resident memory where they were after a warm-up of the same traffic.
TEST(LoadE2eTest, ManyRequestsLeaveDescriptorsAndMemoryWhereTheyWere) {
  constexpr int kConnections = 4;
  constexpr int kWarmUp = 100'000;
  constexpr int kRequests = 100'000;
  // The smallest block left behind by every request would add 100,000 x 32 bytes, over 3 MiB
  // (twice that under AddressSanitizer, with its red zones). Measured growth after the warm-up:
  // 0 to 4 KiB in a plain build, up to 1.5 MiB under AddressSanitizer, whose allocator caches
  // and returns memory in steps of its own.
  constexpr long kMarginKiB = kAddressSanitizer ? 4 * 1024 : 1024;
  TempDir dir;
  Started started = StartWithConf(dir, "", WithoutQuarantine());
  pid_t pid = started.app->pid();
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < kConnections; ++i) {
    connections.push_back(std::make_unique<Connection>(started.port));
    ASSERT_TRUE(connections.back()->connected());
  }
  ASSERT_EQ(GreetOnEach(connections, kWarmUp / kConnections), "");
  std::optional<std::size_t> fds_before = OpenFdCount(pid);
  std::optional<long> resident_before = StatusKiB(pid, "VmRSS");
  ASSERT_TRUE(fds_before && resident_before);

  ASSERT_EQ(GreetOnEach(connections, kRequests / kConnections), "");
  std::optional<std::size_t> fds_after = OpenFdCount(pid);
  std::optional<long> resident_after = StatusKiB(pid, "VmRSS");
  ASSERT_TRUE(fds_after && resident_after);
  EXPECT_EQ(*fds_after, *fds_before);
  EXPECT_LE(*resident_after - *resident_before, kMarginKiB)
      << "VmRSS after the warm-up: " << *resident_before
      << " KiB, after the requests: " << *resident_after << " KiB";
}

// Version `round` of a file that is replaced while it is fetched: its number over and over, in a
// length no other version has, so that the length of an answer names the version it must be and
// a mix of two versions shows.
std::string Version(int round) {
  std::string mark = std::to_string(round) + ".";
  std::string text;
  std::size_t size = 100'000 + 13 * static_cast<std::size_t>(round);
  while (text.size() < size) text += mark;
  text.resize(size);
  return text;
}

// How the file is replaced: a new file renamed over it, or the same file truncated and written.
enum class Replace { kRename, kInPlace };

bool WriteWhole(const std::filesystem::path& path, std::string_view text, int flags) {
  base::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644));
  while (file.get() >= 0 && !text.empty()) {
    ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return file.get() >= 0;
}

bool WriteVersion(const std::filesystem::path& path, int round, Replace how) {
  if (how == Replace::kInPlace) return WriteWhole(path, Version(round), O_CREAT | O_TRUNC);
  std::filesystem::path next = path.parent_path() / ".next";
  return WriteWhole(next, Version(round), O_CREAT | O_TRUNC) &&
         ::rename(next.c_str(), path.c_str()) == 0;
}

// What one fetching client saw.
struct Fetched {
  int answers = 0;
  std::string fault;  // the first answer that broke the rule
};

// Fetches `target` over one keep-alive connection while `writing` holds, then a few times more.
// Every answer must be framed by a "Content-Length" that its body matches. While the file is
// renamed over, each body must be one whole version; once the writing has ended, the last one.
Fetched FetchWhileReplaced(unsigned short port, const std::string& target, Replace how,
                           const std::atomic<bool>& writing, std::atomic<int>& answers,
                           int last_round) {
  Fetched fetched;
  Connection connection(port);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int after = 0; after < 3;) {
    bool ended = !writing;
    std::optional<Response> answer;
    if (connection.Send(request)) answer = connection.Read();
    if (!answer) {
      fetched.fault = "no whole answer";
      return fetched;
    }
    ++fetched.answers;
    ++answers;
    std::size_t size = answer->body.size();
    int round = static_cast<int>(size >= 100'000 ? (size - 100'000) / 13 : 0);
    bool framed = answer->status == 200 &&
                  answer->Field("Content-Length") == std::to_string(answer->body.size());
    bool whole = answer->body == Version(round) && round <= last_round;
    bool right = ended ? whole && round == last_round : how == Replace::kInPlace || whole;
    if (!framed || !right) {
      fetched.fault = answer->raw.substr(0, 200) + "... (" + std::to_string(size) + " bytes)";
      return fetched;
    }
    after += ended ? 1 : 0;
  }
  return fetched;
}

// A static file replaced over and over while four clients keep fetching it: every answer is one
// whole version whose "Content-Length" matches its body when each version is renamed over the
// file. When the file is truncated and written in place, a read may well catch it half written,
// so an answer is then only sure to be well framed; once the writing ends, every answer is the
// last version in both cases.
TEST(LoadE2eTest, AStaticFileReplacedWhileFetchedIsServedInWholeVersions) {
  constexpr int kRounds = 100;
  constexpr int kFetchers = 4;
  TempDir dir;
  Started started = StartWithConf(dir);
  for (Replace how : {Replace::kRename, Replace::kInPlace}) {
    SCOPED_TRACE(how == Replace::kRename ? "renamed over" : "rewritten in place");
    std::string name = how == Replace::kRename ? "renamed.txt" : "rewritten.txt";
    std::filesystem::path path = dir.path() / "static" / name;
    dir.MakeDir("static");
    ASSERT_TRUE(WriteVersion(path, 0, how));
    std::atomic<bool> writing{true};
    std::atomic<int> answers{0};
    std::vector<std::future<Fetched>> fetchers;
    for (int i = 0; i < kFetchers; ++i) {
      fetchers.push_back(std::async(std::launch::async, FetchWhileReplaced, started.port,
                                    "/static/" + name, how, std::cref(writing), std::ref(answers),
                                    kRounds));
    }
    // Each version is left in place until the clients have fetched a few answers since the
    // last one, so that replacing and fetching overlap all along.
    bool wrote = true;
    for (int round = 1; wrote && round <= kRounds; ++round) {
      int seen = answers;
      WaitUntil([&] { return answers >= seen + kFetchers; }, 1s);
      wrote = WriteVersion(path, round, how);
    }
    writing = false;
    EXPECT_TRUE(wrote);
    for (auto& fetcher : fetchers) {
      Fetched fetched = fetcher.get();
      EXPECT_EQ(fetched.fault, "");
      EXPECT_GT(fetched.answers, 3);
    }
  }
}

}  // namespace
}  // namespace pergola::e2e
