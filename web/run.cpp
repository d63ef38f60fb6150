// The run operation: the start hooks, then the server task, then the wait for its end signal.
#include <chrono>
#include <semaphore>
#include <thread>

#include "logs/error_log.hpp"
#include "logs/logger.hpp"
#include "server/server.hpp"
#include "web/app.hpp"
#include "web/road.hpp"
#include "web/startup_failure.hpp"

namespace pergola::web {
namespace {

using namespace std::chrono_literals;

// The framework's own hooks, in their fixed order, behind any added before Run.
void AppendDefaultStartHooks(std::vector<StartHook>& hooks) {
  (void)hooks;
}

void RunStartHooks(const std::vector<StartHook>& hooks) {
  for (const StartHook& hook : hooks) {
    base::Status status = hook.run();
    if (!status.ok()) RaiseStartupFailure(status.message());
  }
}

// The server task: the start line goes out before the listener is opened, so it is written
// also when opening fails; the critical line that follows then says why nothing listens.
void ServeUntilListenerFails(const std::string& address, server::Handler& handler,
                             const Settings& settings, std::binary_semaphore& end) {
  logs::Informational("http server Running on http://%s", address);
  server::Options options;
  options.address = address;
  options.ipv4_only = settings.listen_tcp4;
  options.timeout = std::chrono::seconds(settings.server_timeout > 0 ? settings.server_timeout : 0);
  options.error_log = [](std::string_view message) { logs::ServerErrorLog("HTTP").Write(message); };
  server::Server server(std::move(options), handler);
  base::Status status = server.Open();
  if (status.ok()) status = server.Serve();
  logs::Critical("ListenAndServe: ", status.message());
  std::this_thread::sleep_for(100us);
  end.release();
}

}  // namespace

void Run() {
  Application& app = App();
  AppendDefaultStartHooks(app.start_hooks());
  RunStartHooks(app.start_hooks());
  const Settings& settings = app.settings();
  if (!settings.enable_http) {
    // No other server kind exists to give the end signal, so serving nothing would wait forever.
    RaiseStartupFailure("nothing to serve: EnableHTTP is false");
  }
  std::string address = ListenAddress(settings);
  RoadHooks hooks;
  Road road(settings, app.routes(), std::move(hooks), logs::DefaultLogger());
  // The end signal: one pending signal, given once by the server task without waiting.
  std::binary_semaphore end(0);
  std::thread server_task(ServeUntilListenerFails, std::cref(address), std::ref(road),
                          std::cref(settings), std::ref(end));
  end.acquire();
  server_task.join();
}

}  // namespace pergola::web
