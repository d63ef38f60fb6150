#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "server/server.hpp"

namespace pergola::server::testing {

// A handler with one small behaviour per path, for driving the server from raw sockets.
//   /hello      the 8-byte greeting
//   /bytes/N    N bytes of "a" in one write
//   /status/N   status N and nothing else
//   /echo       reads the whole body (up to 4 MiB) and writes it back
//   /stream     writes 320 KiB in 64 KiB pieces (past the writer's high-water mark)
//   /panic      throws a failure with a stack
//   /twice      writes, then gives a superfluous status
//   /peer       the client's address as the server saw it
//   anything else: the path seen, as the body (CONNECT authority targets give an empty path)
class TestHandler : public Handler {
 public:
  std::uint64_t BodyBytesWanted(const http::Request& req) override {
    return req.path == "/echo" ? 4 << 20 : 0;
  }

  void Serve(const http::Request& req, http::ResponseWriter& w, http::BodyReader& body) override {
    ++served;
    const std::string& path = req.path;
    if (path == "/hello") {
      w.Write("hi there");
    } else if (path.starts_with("/bytes/")) {
      w.Write(std::string(std::stoul(path.substr(7)), 'a'));
    } else if (path.starts_with("/status/")) {
      w.GiveStatus(std::stoi(path.substr(8)));
    } else if (path == "/echo") {
      std::string all;
      char chunk[4096];
      std::int64_t got;
      while ((got = body.Read(chunk, sizeof chunk)) > 0) all.append(chunk, got);
      if (got < 0) w.header().Set("X-Body", "failed");
      w.Write(all);
    } else if (path == "/stream") {
      std::string piece(64 * 1024, 's');
      for (int i = 0; i < 5; ++i) w.Write(piece);
    } else if (path == "/panic") {
      throw base::Failure("it broke", "frame.cpp:7\n");
    } else if (path == "/peer") {
      w.Write(req.remote_address);
    } else if (path == "/twice") {
      w.Write("x");
      w.GiveStatus(500);
    } else {
      w.Write("path=" + path);
    }
  }

  std::atomic<int> served{0};
};

// The server error log's lines, kept for assertions; written from the loops' threads.
class LogRecorder {
 public:
  void Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace pergola::server::testing
