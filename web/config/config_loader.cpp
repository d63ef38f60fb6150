#include "web/config/config_loader.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace pergola::web {
namespace {

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Only a check that reports "does not exist" makes a candidate absent: any other failure (a
// regular file named "conf", a folder without permission) makes it present, so that reading it
// fails and the start stops instead of quietly using another file.
bool IsPresent(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The run mode in force from here on: the variable's value when set, else "RunMode" once more.
void TakeRunModeAgain(const std::optional<std::string>& variable, LoadedConfig& loaded) {
  if (variable && !variable->empty()) {
    loaded.settings.run_mode = *variable;
  } else if (std::string run_mode = loaded.store.Text("RunMode"); !run_mode.empty()) {
    loaded.settings.run_mode = std::move(run_mode);
  }
  loaded.store.set_run_mode(loaded.settings.run_mode);
}

void SetUpLogOutputs(const Settings& settings, logs::Logger& logger, const logs::LineSink& sink) {
  logger.ResetOutputs();
  for (const LogOutputEntry& output : settings.log_outputs) {
    base::Status status = logger.SetOutput(output.name, output.config, sink);
    if (status.ok()) continue;
    const logs::Arg args[] = {output.name, output.config, status};
    sink(logs::Format("%s with the config %q got err:%s\n", args));
  }
  logger.SetLocation(settings.file_line_num, kLogLocationDepth);
}

}  // namespace

std::vector<std::string> ConfigCandidates(const ConfigSource& source, std::string_view file_name) {
  namespace fs = std::filesystem;
  const fs::path working_dir(source.working_dir);
  fs::path program_folder = fs::path(source.program_path).parent_path();
  if (program_folder.is_relative()) program_folder = working_dir / program_folder;
  return {(working_dir / "conf" / file_name).lexically_normal().string(),
          (program_folder / "conf" / file_name).lexically_normal().string()};
}

base::Result<LoadedConfig> LoadConfig(const ConfigSource& source, logs::Logger& logger) {
  if (source.working_dir.empty()) {
    return base::Status::Error("getwd: the working directory is not known");
  }
  const EnvLookup getenv = source.getenv ? source.getenv : EnvLookup(ProcessEnvironment);
  const logs::LineSink sink =
      source.standard_error ? source.standard_error : logs::StandardErrorSink();
  const std::optional<std::string> variable = getenv(kRunModeVariable);
  const std::string file_name =
      variable && !variable->empty() ? *variable + ".app.conf" : "app.conf";

  LoadedConfig loaded;
  for (const std::string& candidate : ConfigCandidates(source, file_name)) {
    if (!IsPresent(candidate)) continue;
    base::Result<ConfigStore> store = ConfigStore::Load(candidate, getenv);
    if (!store.ok()) return store.status();
    loaded.store = std::move(store).value();
    loaded.file_applied = true;
    loaded.file_path = candidate;
    break;
  }
  if (!loaded.file_applied) return loaded;

  ReadSettings(loaded.store, loaded.settings);
  TakeRunModeAgain(variable, loaded);
  ReadSpecialKeys(loaded.store, loaded.settings);
  SetUpLogOutputs(loaded.settings, logger, sink);
  return loaded;
}

}  // namespace pergola::web
