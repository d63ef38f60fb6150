#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/server.hpp"
#include "tests/server/process_state.hpp"
#include "tests/server/test_client.hpp"
#include "tests/server/test_handler.hpp"

namespace pergola::server {
namespace {

using namespace std::chrono_literals;
using testing::DescriptorsExhausted;
using testing::StreamEnd;
using testing::TestClient;

constexpr std::string_view kHello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

class ServerLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options options{.address = "127.0.0.1:0", .loops = 2};
    options.error_log = [this](std::string_view line) { log_.Add(line); };
    server_ = std::make_unique<Server>(options, handler_);
    base::Status opened = server_->Open();
    ASSERT_TRUE(opened.ok()) << opened.message();
  }
  void StartServing() {
    serving_ = std::thread([this] { served_ = server_->Serve(); });
  }
  // Stops the server and waits until Serve() has returned.
  void StopServing() {
    server_->Stop();
    if (serving_.joinable()) serving_.join();
    EXPECT_TRUE(served_.ok()) << served_.message();
  }
  void TearDown() override {
    if (serving_.joinable()) StopServing();
  }

  // Waits until the error log holds `count` lines; they are returned either way.
  std::vector<std::string> WaitForLogLines(std::size_t count) {
    for (int i = 0; i < 1000 && log_.lines().size() < count; ++i) std::this_thread::sleep_for(10ms);
    return log_.lines();
  }

  testing::TestHandler handler_;
  testing::LogRecorder log_;
  std::unique_ptr<Server> server_;
  std::thread serving_;
  base::Status served_;
};

TEST_F(ServerLifecycleTest, StopBeforeServeEndsServeAtOnceAndClosesTheListener) {
  unsigned short port = server_->port();
  server_->Stop();
  base::Status served = server_->Serve();
  EXPECT_TRUE(served.ok()) << served.message();
  EXPECT_FALSE(TestClient(port).connected());
  EXPECT_EQ(handler_.served, 0);
}

// Serve() returns once stopped, whatever its connections are doing, and closes each of them.
TEST_F(ServerLifecycleTest, StopClosesTheOpenConnections) {
  StartServing();
  TestClient idle(server_->port());
  ASSERT_TRUE(idle.Send(kHello));
  EXPECT_NE(idle.ReadAnswer().find("hi there"), std::string::npos);
  TestClient half_head(server_->port());
  ASSERT_TRUE(half_head.Send("GET /hello HTTP/1.1\r\nHo"));
  TestClient silent(server_->port());
  ASSERT_TRUE(silent.connected());

  StopServing();
  EXPECT_EQ(idle.ReadAll(), "");
  EXPECT_EQ(idle.end(), StreamEnd::kClosed);
  // These two may not have been taken from the listen queue, or their bytes not read, when the
  // server stopped: then the kernel resets them instead. Either way they end, and at once.
  for (TestClient* client : {&half_head, &silent}) {
    EXPECT_EQ(client->ReadAll(), "");
    EXPECT_TRUE(client->end() == StreamEnd::kClosed || client->end() == StreamEnd::kReset)
        << client->end();
  }
  EXPECT_FALSE(TestClient(server_->port()).connected());
  EXPECT_EQ(log_.lines(), std::vector<std::string>{});
}

// Running out of descriptors is a temporary accept failure: the accept loop pauses 5 ms, doubling
// up to 1 s, with a line for each failure; the next accept resets the pause.
TEST_F(ServerLifecycleTest, AcceptFailurePausesWithAGrowingBackOffThatTheNextAcceptResets) {
  StartServing();
  TestClient first(server_->port());
  ASSERT_TRUE(first.Send(kHello));
  ASSERT_NE(first.ReadAnswer().find("hi there"), std::string::npos) << "serving has begun";

  // The clients' sockets are made first: connecting needs no further descriptor.
  TestClient waiting{TestClient::Unconnected{}};
  TestClient later{TestClient::Unconnected{}};
  std::vector<std::string> lines;
  {
    DescriptorsExhausted exhausted;
    ASSERT_TRUE(waiting.Connect(server_->port()));
    lines = WaitForLogLines(10);
  }
  const std::string failure = "accept failed: Too many open files; retrying in ";
  std::vector<std::string> want;
  for (int pause : {5, 10, 20, 40, 80, 160, 320, 640, 1000, 1000}) {
    want.push_back(failure + std::to_string(pause) + "ms");
  }
  lines.resize(std::min(lines.size(), want.size()));
  EXPECT_EQ(lines, want);

  // Once descriptors are free the waiting client is accepted and served.
  ASSERT_TRUE(waiting.Send(kHello));
  EXPECT_NE(waiting.ReadAnswer().find("hi there"), std::string::npos);
  std::size_t before = log_.lines().size();
  {
    DescriptorsExhausted exhausted;
    ASSERT_TRUE(later.Connect(server_->port()));
    lines = WaitForLogLines(before + 1);
  }
  ASSERT_GT(lines.size(), before);
  EXPECT_EQ(lines[before], failure + "5ms") << "the accept in between reset the pause";
  ASSERT_TRUE(later.Send(kHello));
  EXPECT_NE(later.ReadAnswer().find("hi there"), std::string::npos);
}

}  // namespace
}  // namespace pergola::server
