#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "server/server.hpp"
#include "tests/server/test_client.hpp"

// The wait for a connection's next bytes: it must tell of bytes that are already in the socket
// when it starts, whatever read came before it.
namespace pergola::server {
namespace {

using testing::TestClient;
using testing::WithoutDate;

// Greets every request; "/slow" first keeps its loop busy for a while.
class GreetingHandler : public Handler {
 public:
  std::uint64_t BodyBytesWanted(const http::Request&) override { return 0; }
  void Serve(const http::Request& req, http::ResponseWriter& w, http::BodyReader&) override {
    if (req.path == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    w.Write("hi there");
  }
};

class ReadinessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options options;
    options.address = "127.0.0.1:0";
    options.loops = 1;
    server_ = std::make_unique<Server>(options, handler_);
    ASSERT_TRUE(server_->Open().ok());
    serving_ = std::thread([this] { served_ = server_->Serve(); });
  }
  void TearDown() override {
    server_->Stop();
    serving_.join();
    EXPECT_TRUE(served_.ok()) << served_.message();
  }

  GreetingHandler handler_;
  std::unique_ptr<Server> server_;
  std::thread serving_;
  base::Status served_;
};

// A request of exactly `size` bytes.
std::string HelloRequest(std::size_t size, std::string_view path = "/hello") {
  const std::string start = "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  return start + std::string(size - start.size() - end.size(), 'p') + end;
}

const std::string kGreeting =
    "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 8\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nhi there";

// Pipelines whose first bytes fill a read of the server exactly (16 KiB, at a request boundary)
// and whose rest is already waiting in the socket, and a pipeline just short of that. Each comes
// to a connection that waits for its next request while another connection keeps the one loop
// busy, so that the whole pipeline is in the socket before the server reads any of it.
TEST_F(ReadinessTest, PipelinedRequestsAfterAFullReadAreAnswered) {
  for (std::size_t size : {256, 512, 255}) {
    TestClient client(server_->port());
    TestClient busy(server_->port());
    ASSERT_TRUE(client.connected() && busy.connected());
    client.Send(HelloRequest(size));
    ASSERT_EQ(WithoutDate(client.ReadAnswer()), kGreeting) << size << " first";
    busy.Send(HelloRequest(size, "/slow"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t count = 16384 / size + 1;
    std::string pipeline;
    for (std::size_t i = 0; i < count; ++i) pipeline += HelloRequest(size);
    client.Send(pipeline);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(WithoutDate(client.ReadAnswer()), kGreeting) << size << "-byte request " << i;
    }
    EXPECT_EQ(WithoutDate(busy.ReadAnswer()), kGreeting) << size << " slow";
    // The connection waits for its next request as usual afterwards.
    client.Send(HelloRequest(size));
    EXPECT_EQ(WithoutDate(client.ReadAnswer()), kGreeting) << size << " once more";
  }
}

}  // namespace
}  // namespace pergola::server
