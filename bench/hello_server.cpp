// A minimal program on the server for the load benchmark (bench/run): every request gets the
// fixed 8-byte "hi there", with a "Server" field like the peer it is measured against.
//
//   hello_server PORT LOOPS
//
// Serves on 127.0.0.1 until it is killed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/server.hpp"

namespace {

class HelloHandler : public pergola::server::Handler {
 public:
  std::uint64_t BodyBytesWanted(const pergola::http::Request&) override { return 0; }
  void Serve(const pergola::http::Request&, pergola::http::ResponseWriter& w,
             pergola::http::BodyReader&) override {
    w.header().Set("Server", "pergola");
    w.Write("hi there");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT LOOPS\n", argv[0]);
    return 2;
  }
  HelloHandler handler;
  pergola::server::Options options;
  options.address = std::string("127.0.0.1:") + argv[1];
  options.loops = static_cast<unsigned>(std::atoi(argv[2]));
  pergola::server::Server server(options, handler);
  pergola::base::Status status = server.Open();
  if (status.ok()) status = server.Serve();
  if (!status.ok()) std::fprintf(stderr, "%s\n", status.message().c_str());
  return status.ok() ? 0 : 1;
}
