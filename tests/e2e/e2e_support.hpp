#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/stream_end.hpp"

// Black-box test support: a fresh folder per test, the real executable started in it on a free
// loopback port, and a raw TCP client that speaks bytes, not a library's idea of HTTP.
namespace pergola::e2e {

using namespace std::chrono_literals;
using pergola::test_support::StreamEnd;

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `relative` below the folder, creating the folders on the way.
  void Write(std::string_view relative, std::string_view content) const;
  void MakeDir(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// A port on 127.0.0.1 that nothing is bound to and that no other test process of this machine
// is handed while this one runs.
unsigned short FreePort();

// The configuration that every e2e start needs: listen on loopback at `port`, then `extra`.
std::string LoopbackConf(unsigned short port, std::string_view extra = "");

// build/webapp started with `dir` as its working folder; standard output and standard error go
// to files read back by Stdout() and Stderr(). Killed when the object goes, which fails the
// current test when its standard error holds a sanitizer report.
class WebApp {
 public:
  struct Options {
    std::vector<std::pair<std::string, std::string>> env;  // added to the test's environment
    std::vector<std::string> unset_env;
    std::string program_path;  // argv[0]; the executable's absolute path when empty
  };
  WebApp(const TempDir& dir, Options options);
  explicit WebApp(const TempDir& dir) : WebApp(dir, Options{}) {}
  ~WebApp();
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  // True once a TCP connection to 127.0.0.1:port succeeds, false when the process ended first
  // or the time ran out.
  bool WaitUntilListening(unsigned short port, std::chrono::milliseconds limit = 10s);
  // The exit status (or 128 + signal), or nullopt when it is still running after `limit`.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = 10s);
  // Waits until standard output holds `text`.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds limit = 5s);
  std::string Stdout() const;
  std::string Stderr() const;
  pid_t pid() const { return pid_; }

 private:
  TempDir logs_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Writes conf/app.conf into `dir` (loopback, the port, then `extra`), starts the executable and
// waits until it listens. Fails the current test through ADD_FAILURE when it does not.
struct Started {
  unsigned short port;
  std::unique_ptr<WebApp> app;
};
Started StartWithConf(const TempDir& dir, std::string_view extra = "", WebApp::Options options = {});

// One parsed answer, framing decoded.
struct Response {
  std::string status_line;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // in wire order
  std::string body;  // chunked framing removed
  std::string raw;   // the bytes as received, head and body
  // The first value of a field (name compared ignoring case), or nullopt.
  std::optional<std::string> Field(std::string_view name) const;
  std::vector<std::string> FieldNames() const;
};

// A raw TCP connection to 127.0.0.1, or to another numeric address of this machine ("::1").
class Connection {
 public:
  explicit Connection(unsigned short port, const std::string& host = "127.0.0.1");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // Reads one answer. `head_request` means the answer carries no body whatever its fields say.
  // nullopt when the connection closed or stalled (`limit`) before a whole answer arrived.
  std::optional<Response> Read(bool head_request = false, std::chrono::milliseconds limit = 10s);
  // Reads until the stream ends (the peer closes or resets, or `limit` passes; end() says
  // which); returns everything not yet consumed.
  std::string ReadUntilClose(std::chrono::milliseconds limit = 10s);
  // True when the peer closed the connection cleanly (end of stream, not a reset) within
  // `limit`; bytes that arrive first are kept for the next read.
  bool IsClosedByPeer(std::chrono::milliseconds limit = 2s);
  // How the last read that came to the end of the stream ended; kOpen before one did.
  StreamEnd end() const { return end_; }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  StreamEnd end_ = StreamEnd::kOpen;
  std::string pending_;
};

// One console log line taken apart: the time stamp, the level tag with its colour code (both
// empty for a raw line of the server error log), the location part and the message.
struct LogLine {
  std::string tag;       // "[I]", ...; empty for a raw line
  std::string colour;    // the tag's colour code, "1;34", ...; empty without colour
  std::string location;  // "file:line" between the brackets; empty when the line has none
  std::string message;
};
// nullopt when `line` is not in the console format (time stamp shape, tag sequence, blanks).
std::optional<LogLine> ParseLogLine(std::string_view line);
// The lines of `text`, each without its line feed; a last line without one is dropped, since it
// is still being written.
std::vector<std::string> Lines(std::string_view text);
// The first line of `text`, without its line feed; all of it when it has none.
std::string FirstLine(std::string_view text);
// The parsed log lines of `text`; a line that does not parse becomes a LogLine whose message is
// the whole line and whose tag is "?".
std::vector<LogLine> LogLines(std::string_view text);

// Sends one request on a fresh connection and reads its answer.
std::optional<Response> RoundTrip(unsigned short port, std::string_view request,
                                  bool head_request = false);

}  // namespace pergola::e2e
