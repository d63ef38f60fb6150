/*
 * Runs the built web app as a child process whose working folder is a test's temporary folder,
 * with its standard output and error sent to files in a second temporary folder that Stdout and
 * Stderr reread on every call. Each wait loops on a steady-clock deadline with 5 ms sleeps.
 * Connection keeps a pending_ buffer that Fill appends to through poll and recv. Read frames one
 * HTTP answer from that buffer and leaves any later bytes there for the next read. ParseLogLine
 * splits a console line into tag, colour, location and message. The WebApp destructor kills a
 * child still running and fails the test when standard error holds a sanitizer report.
 */
#include "tests/e2e/e2e_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// Read by the WebApp constructor to copy this process's environment into the child.
extern char** environ;

namespace pergola::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  // Binary mode returns the bytes unchanged, so CR LF and escape sequences reach the parsers as
  // written.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A connected socket to `host` (a numeric IPv4 or IPv6 address), or -1.
int ConnectTo(const std::string& host, unsigned short port) {
  sockaddr_storage address{};
  socklen_t size = 0;
  auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
  // inet_pton accepts only numeric addresses, so a name such as "localhost" gives -1. IPv4 is
  // tried first, and "::1" fails it and falls through to IPv6.
  if (::inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    // connect needs the length of the family's own struct, not of sockaddr_storage.
    size = sizeof *in4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    size = sizeof *in6;
  } else {
    return -1;
  }
  // SOCK_CLOEXEC keeps this socket out of a web app started by a later fork and execve.
  int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectLoopback(unsigned short port) {
  return ConnectTo("127.0.0.1", port);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so after the call pattern holds the created folder's
  // path.
  std::string pattern = (fs::temp_directory_path() / "webapp-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave folders without permission behind; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

void TempDir::Write(std::string_view relative, std::string_view content) const {
  fs::path target = path_ / relative;
  // Nested names such as "conf/app.conf" get their folders first. An existing file is truncated,
  // not appended to.
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void TempDir::MakeDir(std::string_view relative) const { fs::create_directories(path_ / relative); }

std::string LoopbackConf(unsigned short port, std::string_view extra) {
  std::string conf = "HTTPAddr = 127.0.0.1\nHTTPPort = " + std::to_string(port) + "\n";
  conf += extra;
  return conf;
}

WebApp::WebApp(const TempDir& dir, Options options) {
  std::vector<std::string> env_text;
  // Each inherited variable is dropped when it is named in unset_env or in env. The env pairs are
  // then appended, so each of them reaches the child once with the test's value.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view item(*entry);
    std::string_view name = item.substr(0, item.find('='));
    bool drop = false;
    for (const std::string& unset : options.unset_env) drop = drop || name == unset;
    for (const auto& [key, value] : options.env) drop = drop || name == key;
    if (!drop) env_text.emplace_back(item);
  }
  for (const auto& [key, value] : options.env) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  // envp points into env_text's strings, so env_text must stay unchanged until execve.
  for (std::string& item : env_text) envp.push_back(item.data());
  envp.push_back(nullptr);

  std::string program = PERGOLA_WEBAPP_PATH;
  // argv[0] can name a folder other than the executable's; the config test uses this to put a
  // valid conf/app.conf beside a pretend program.
  std::string argv0 = options.program_path.empty() ? program : options.program_path;
  char* argv[] = {argv0.data(), nullptr};
  // Every path is built before fork, so the child only opens, changes folder, duplicates
  // descriptors and calls execve.
  std::string out_path = (logs_.path() / "stdout").string();
  std::string err_path = (logs_.path() / "stderr").string();
  std::string work = dir.path().string();

  pid_ = ::fork();
  if (pid_ == 0) {
    // The log files are opened before chdir, by absolute paths. The chdir makes the app's relative
    // conf and views paths resolve in the test folder. _exit(127) skips the destructors of the
    // child's copy of the test, and a failed execve shows up as exit status 127.
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::chdir(work.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
}

// The webapp handles no signal, so SIGTERM would end it as SIGKILL does, without its exit
// handlers (and so without a leak check) either way. Reports of sanitizer errors are written as
// they happen: to the files that the sanitizer's log_path names (as `make test` sets it), else to
// standard error, which is checked here before its folder goes.
WebApp::~WebApp() {
  // status_ is set only after waitpid has reaped the child, so only a child still unreaped is
  // killed. The waitpid that follows reaps it.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Read after the child has ended, so any report it wrote is complete.
  std::string err = Stderr();
  for (std::string_view report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                  ": runtime error: ", "WARNING: ThreadSanitizer"}) {
    if (err.find(report) != std::string::npos) {
      ADD_FAILURE() << "the webapp wrote a sanitizer report:\n" << err;
      break;
    }
  }
}

std::optional<int> WebApp::WaitForExit(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // With a limit of 0 this checks once and returns nullopt while the process runs, which is how
    // WaitUntilListening polls it.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

bool WebApp::WaitUntilListening(unsigned short port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ConnectLoopback(port);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // Stops waiting as soon as the process dies, for example on a bad configuration, rather than
    // after the full limit.
    if (WaitForExit(0ms)) return false;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool WebApp::WaitForOutput(std::string_view text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Each pass rereads the whole file, so text that arrives across several writes is still found.
  while (Stdout().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string WebApp::Stdout() const { return ReadFile(logs_.path() / "stdout"); }
std::string WebApp::Stderr() const { return ReadFile(logs_.path() / "stderr"); }

Started StartWithConf(const TempDir& dir, std::string_view extra, WebApp::Options options) {
  // The port is picked before the configuration is written, since the file must name it. On
  // failure the result is still returned, so later assertions can report.
  Started started{FreePort(), nullptr};
  dir.Write("conf/app.conf", LoopbackConf(started.port, extra));
  started.app = std::make_unique<WebApp>(dir, std::move(options));
  if (!started.app->WaitUntilListening(started.port)) {
    ADD_FAILURE() << "webapp did not listen on " << started.port << "\nstdout:\n"
                  << started.app->Stdout() << "\nstderr:\n"
                  << started.app->Stderr();
  }
  return started;
}

std::optional<std::string> Response::Field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    // The first match wins; later values of a repeated field are reached only through fields.
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> Response::FieldNames() const {
  std::vector<std::string> names;
  for (const auto& field : fields) names.push_back(field.first);
  return names;
}

Connection::Connection(unsigned short port, const std::string& host) : fd_(ConnectTo(host, port)) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process. The loop covers partial sends.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool Connection::Fill(std::chrono::steady_clock::time_point deadline) {
  // Every Fill of one Read measures against the same deadline, so the whole read shares one limit.
  // Less than 1 ms left counts as timed out.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd waiting{fd_, POLLIN, 0};
  // A poll timeout and a poll error both record kTimedOut.
  if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
    end_ = StreamEnd::kTimedOut;
    return false;
  }
  char buffer[16384];
  ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    // EndOfRead turns recv's result and errno into the stream end that end() and IsClosedByPeer
    // report.
    end_ = pergola::test_support::EndOfRead(got, errno);
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::optional<Response> Connection::Read(bool head_request, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t head_end;
  // pending_ may already hold bytes left over from an earlier Read on this connection.
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(deadline)) return std::nullopt;
  }
  Response response;
  std::string head = pending_.substr(0, head_end);
  std::size_t consumed = head_end + 4;
  std::size_t line_end = head.find("\r\n");
  response.status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code starts at offset 9, and atoi stops at the blank, giving 200. A
  // status line shorter than 12 characters leaves status at 0.
  if (response.status_line.size() >= 12) response.status = std::atoi(response.status_line.c_str() + 9);
  while (line_end != std::string::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos
                                                                        : line_end - start);
    std::size_t colon = line.find(':');
    // "Host:" with nothing after the colon gives an empty value. Only one leading blank is
    // removed, so "Host:  x" keeps one.
    std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : "";
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    response.fields.emplace_back(line.substr(0, colon), value);
  }
  // These answers carry no body, and waiting for one would stall until the deadline.
  bool no_body = head_request || response.status / 100 == 1 || response.status == 204 ||
                 response.status == 304;
  auto need = [&](std::size_t bytes) {
    while (pending_.size() < bytes) {
      if (!Fill(deadline)) return false;
    }
    return true;
  };
  if (no_body) {
  } else if (auto te = response.Field("Transfer-Encoding"); te && EqualsIgnoreCase(*te, "chunked")) {
    while (true) {
      std::size_t size_end;
      while ((size_end = pending_.find("\r\n", consumed)) == std::string::npos) {
        if (!Fill(deadline)) return std::nullopt;
      }
      std::size_t size = std::strtoul(pending_.c_str() + consumed, nullptr, 16);
      consumed = size_end + 2;
      if (size == 0) {
        // The last chunk "0\r\n" is followed by one more CR LF, which is consumed here.
        if (!need(consumed + 2)) return std::nullopt;
        consumed += 2;
        break;
      }
      // The data and its CR LF must both have arrived before the data is appended, and consumed
      // then skips both.
      if (!need(consumed + size + 2)) return std::nullopt;
      response.body += pending_.substr(consumed, size);
      consumed += size + 2;
    }
  } else if (auto length = response.Field("Content-Length")) {
    std::size_t size = std::strtoul(length->c_str(), nullptr, 10);
    // Bytes beyond the declared length stay in pending_.
    if (!need(consumed + size)) return std::nullopt;
    response.body = pending_.substr(consumed, size);
    consumed += size;
  } else {
    // With neither chunking nor a length, the body runs until the peer closes or the deadline
    // passes. Either way what arrived becomes the body, not nullopt.
    while (Fill(deadline)) {
    }
    response.body = pending_.substr(consumed);
    consumed = pending_.size();
  }
  // raw covers only this answer, and the erase leaves any pipelined answer at the front of
  // pending_.
  response.raw = pending_.substr(0, consumed);
  pending_.erase(0, consumed);
  return response;
}

std::string Connection::ReadUntilClose(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (Fill(deadline)) {
  }
  // pending_ is left empty for any later read.
  return std::exchange(pending_, {});
}

bool Connection::IsClosedByPeer(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (Fill(deadline)) {
  }
  // A timeout or a reset gives false; the bytes read stay in pending_.
  return end_ == StreamEnd::kClosed;
}

namespace {

// "2019/04/01 09:05:03.007 ": digits where the shape holds '9'.
bool IsTimeStamp(std::string_view text) {
  // The shape is 24 characters long, which is why ParseLogLine skips 24.
  constexpr std::string_view kShape = "9999/99/99 99:99:99.999 ";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    bool fits = kShape[i] == '9' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                 : text[i] == kShape[i];
    if (!fits) return false;
  }
  return true;
}

// Takes the level tag, coloured ("ESC[<code>m[X]ESC[0m") or plain ("[X]"), off the front.
bool TakeTag(std::string_view& rest, LogLine& line) {
  if (rest.starts_with("\x1b[")) {
    std::size_t m = rest.find('m');
    if (m == std::string_view::npos) return false;
    // For "\x1b[1;34m[I]\x1b[0m " the colour is "1;34", and the three tag characters must be
    // followed directly by the reset "\x1b[0m".
    line.colour = std::string(rest.substr(2, m - 2));
    rest.remove_prefix(m + 1);
    if (rest.size() < 7 || rest.substr(3, 4) != "\x1b[0m") return false;
    line.tag = std::string(rest.substr(0, 3));
    rest.remove_prefix(7);
  } else {
    // Only the brackets are checked, so any single character between them is accepted as a tag.
    if (rest.size() < 3 || rest[0] != '[' || rest[2] != ']') return false;
    line.tag = std::string(rest.substr(0, 3));
    rest.remove_prefix(3);
  }
  if (!rest.starts_with(' ')) return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<LogLine> ParseLogLine(std::string_view text) {
  if (!IsTimeStamp(text)) return std::nullopt;
  std::string_view rest = text.substr(24);
  LogLine line;
  // A level line has a tag; a raw line of the server error log goes on with a blank or a
  // location part, never with a tag.
  bool tagged = rest.starts_with("\x1b[") ||
                (rest.size() >= 4 && rest[0] == '[' && rest[2] == ']' && rest[3] == ' ');
  if (tagged && !TakeTag(rest, line)) return std::nullopt;
  if (rest.starts_with('[')) {
    std::size_t close = rest.find("] ");
    if (close == std::string_view::npos) return std::nullopt;
    line.location = std::string(rest.substr(1, close - 1));
    rest.remove_prefix(close + 2);
  }
  // The message always follows one more blank. So with a tag and no location the tag's blank is
  // followed by a second one, as in "[I]\x1b[0m  http server".
  if (!rest.starts_with(' ')) return std::nullopt;
  line.message = std::string(rest.substr(1));
  return line;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  // Empty lines are kept: "a\n\nb\n" gives "a", "" and "b".
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string FirstLine(std::string_view text) {
  // Without a line feed, find gives npos and substr takes the whole text.
  return std::string(text.substr(0, text.find('\n')));
}

std::vector<LogLine> LogLines(std::string_view text) {
  std::vector<LogLine> lines;
  for (const std::string& line : Lines(text)) {
    std::optional<LogLine> parsed = ParseLogLine(line);
    // Lines that do not parse stay in place, so counts and order match the output.
    lines.push_back(parsed ? *parsed : LogLine{"?", "", "", line});
  }
  return lines;
}

std::optional<Response> RoundTrip(unsigned short port, std::string_view request,
                                  bool head_request) {
  Connection connection(port);
  // A failed connect or send gives nullopt, the same as a missing answer; the connection closes
  // when the function returns.
  if (!connection.connected() || !connection.Send(request)) return std::nullopt;
  return connection.Read(head_request);
}

}  // namespace pergola::e2e
