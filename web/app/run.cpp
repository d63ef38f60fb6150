#include "web/app/run.hpp"

#include <chrono>
#include <semaphore>
#include <thread>

#include "http/mime_types.hpp"
#include "logs/error_log.hpp"
#include "logs/logger.hpp"
#include "server/server.hpp"
#include "web/app/app.hpp"
#include "web/app/startup_failure.hpp"
#include "web/logging/request_log_lines.hpp"
#include "web/road/error_pages.hpp"
#include "web/road/road.hpp"
#include "web/road/serve_error_page.hpp"
#include "web/static_files/static_files.hpp"
#include "web/templates/page_templates.hpp"

namespace pergola::web {
namespace {

using namespace std::chrono_literals;

// Sessions, HTTPS, FastCGI, graceful restart, forgery tokens and the administration server are
// not part of this build: a configuration that switches one on stops the start with a clear
// text instead of silently serving without it.
base::Status RefuseFeaturesNotBuilt(const Settings& settings) {
  const std::pair<bool, const char*> features[] = {
      {settings.session_on, "SessionOn"},
      {settings.enable_https, "EnableHTTPS"},
      {settings.enable_mutual_https, "EnableMutualHTTPS"},
      {settings.enable_admin, "EnableAdmin"},
      {settings.enable_fcgi, "EnableFcgi"},
      {settings.graceful, "Graceful"},
      {settings.enable_xsrf, "EnableXSRF"},
  };
  for (const auto& [on, key] : features) {
    if (on)
      return base::Status::Error(std::string(key) + " is on, but this build does not have it");
  }
  return {};
}

// The application's page templates, over App()'s settings and the default logger; made on
// first use (by the start hook), then shared by every request.
PageTemplates& ApplicationTemplates() {
  static PageTemplates templates(App().settings(), logs::DefaultLogger());
  return templates;
}

// The framework's own hooks, behind any added before Run, in their fixed order: the MIME types,
// the error handlers, the refusal of features not built, the page templates.
void AppendDefaultStartHooks(Application& app) {
  std::vector<StartHook>& hooks = app.start_hooks();
  hooks.push_back([] {
    http::InstallMimeTypes();
    return base::Status();
  });
  hooks.push_back([] {
    InstallDefaultErrorHandlers();
    return base::Status();
  });
  hooks.push_back([&app] { return RefuseFeaturesNotBuilt(app.settings()); });
  hooks.push_back([] { return ApplicationTemplates().Load(); });
}

void RunStartHooks(const std::vector<StartHook>& hooks) {
  for (const StartHook& hook : hooks) {
    base::Status status = hook();
    if (!status.ok()) RaiseStartupFailure(status.message());
  }
}

// The server's options as the settings give them; its error log goes to the logger.
server::Options ServerOptionsFrom(const Settings& settings) {
  server::Options options;
  options.address = ListenAddress(settings);
  options.ipv4_only = settings.listen_tcp4;
  options.timeout = std::chrono::seconds(settings.server_timeout > 0 ? settings.server_timeout : 0);
  options.error_log = [](std::string_view message) { logs::ServerErrorLog("HTTP").Write(message); };
  return options;
}

// The server task: the start line goes out before the listener is opened, so it is written
// also when opening fails; the critical line that follows then says why nothing listens.
void ServeUntilListenerFails(server::Options options, server::Handler& handler,
                             std::binary_semaphore& end) {
  logs::Informational("http server Running on http://%s", options.address);
  server::Server server(std::move(options), handler);
  base::Status status = server.Open();
  if (status.ok()) status = server.Serve();
  logs::Critical("ListenAndServe: ", status.message());
  std::this_thread::sleep_for(100us);
  end.release();
}

}  // namespace

std::string ListenAddress(const Settings& settings) {
  if (settings.http_port == 0) return settings.http_addr;
  return settings.http_addr + ":" + std::to_string(settings.http_port);
}

void Run() {
  Application& app = App();
  AppendDefaultStartHooks(app);
  RunStartHooks(app.start_hooks());
  const Settings& settings = app.settings();
  if (!settings.enable_http) {
    // No other server kind exists to give the end signal, so serving nothing would wait forever.
    RaiseStartupFailure("nothing to serve: EnableHTTP is false");
  }
  StaticFiles static_files(settings);
  RequestLogLines request_log(settings, logs::DefaultLogger());
  RoadHooks hooks;
  // Set before the static-file step below takes its copy for the 403 page's record; none when it
  // would write nothing, so that the road takes no times for it.
  hooks.request_log = request_log.Writes() ? &request_log : nullptr;
  hooks.renderer = &ApplicationTemplates();
  hooks.static_files = [&static_files, log = hooks.request_log](Context& context) {
    context.response().AnswerDirectly([&](http::ResponseWriter& writer) {
      return static_files.Serve(context.request(), writer,
                                [&context, log] { ServeErrorPage(context, "403", log); });
    });
  };
  Road road(settings, app.routes(), std::move(hooks), logs::DefaultLogger());
  // The end signal: one pending signal, given once by the server task without waiting.
  std::binary_semaphore end(0);
  std::thread server_task(ServeUntilListenerFails, ServerOptionsFrom(settings), std::ref(road),
                          std::ref(end));
  end.acquire();
  server_task.join();
}

}  // namespace pergola::web
