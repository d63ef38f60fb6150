/*
 * Keeps the framework's process-wide start-up state in function-local statics: the recorded
 * program path and an optional Application. SetCommandLine stores argv[0]. Guarded by a
 * PackageInit, init makes the default logger, reads the working directory and loads the
 * configuration through a ConfigSource built from that path, the environment and a standard-error
 * writer. It then emplaces the Application with that configuration. App and RegisterRoute read
 * that Application, and each failure along the way ends in RaiseStartupFailure.
 */
#include "web/app/app.hpp"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "logs/logger.hpp"
#include "web/app/package_init.hpp"
#include "web/app/startup_failure.hpp"

namespace pergola::web {
namespace {

struct CommandLine {
  std::string program_path;
};

// The process-wide objects of the framework, made by init() on the main task before any other
// task exists and only read once serving starts.
CommandLine& TheCommandLine() {
  static CommandLine command_line;
  return command_line;
}

std::optional<Application>& TheApplication() {
  static std::optional<Application> application;
  return application;
}

std::optional<std::string> GetEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void WriteStandardError(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  // The result is discarded; a short or failed write is not retried.
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  // With argc 0 or a null argv[0], the path is recorded as empty.
  TheCommandLine().program_path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
}

void init() {
  static PackageInit package("web");
  package.Run([] {
    // The logger is made before the configuration loads, because LoadConfig is handed this logger
    // and sets its outputs.
    logs::DefaultLogger();
    std::error_code error;
    std::filesystem::path working_dir = std::filesystem::current_path(error);
    if (error) RaiseStartupFailure("getwd: " + error.message());
    ConfigSource source{TheCommandLine().program_path, working_dir.string(), GetEnvironment,
                        WriteStandardError};
    base::Result<LoadedConfig> loaded = LoadConfig(source, logs::DefaultLogger());
    if (!loaded.ok()) RaiseStartupFailure(loaded.message());
    Application& application = TheApplication().emplace();
    // Move-assigned into a freshly emplaced Application, whose route table and start hooks start
    // empty.
    application.config_ = std::move(loaded).value();
  });
}

Application& App() {
  return *TheApplication();
}

void RegisterRoute(std::string pattern, std::unique_ptr<Controller> prototype) {
  Application& app = App();
  base::Status status = app.routes().Register(std::move(pattern), std::move(prototype),
                                              std::nullopt, app.settings().router_case_sensitive);
  if (!status.ok()) RaiseStartupFailure(status.message());
}

void RegisterRoute(std::string pattern, std::unique_ptr<Controller> prototype,
                   std::string mapping) {
  Application& app = App();
  base::Status status =
      app.routes().Register(std::move(pattern), std::move(prototype), std::move(mapping),
                            app.settings().router_case_sensitive);
  if (!status.ok()) RaiseStartupFailure(status.message());
}

}  // namespace pergola::web
