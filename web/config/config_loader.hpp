#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.hpp"
#include "logs/logger.hpp"
#include "web/config/config_store.hpp"
#include "web/config/settings.hpp"

// Finding and applying the configuration file at start-up.
//
// The file is "conf/app.conf" under the working directory, else beside the program ("conf" in
// the folder of its own path); with PERGOLA_RUNMODE set to a non-empty value it is
// "conf/<value>.app.conf" instead, and "app.conf" is not looked for. A candidate counts as
// present unless checking it says it does not exist. Without a file every setting keeps its
// default and the logger is left as it is.
namespace pergola::web {

// The run-mode environment variable.
inline constexpr std::string_view kRunModeVariable = "PERGOLA_RUNMODE";
// The number of call levels the logger's location part reaches up, once a file was applied.
inline constexpr int kLogLocationDepth = 4;

// Where the loader looks, and where it reports: all of it passed in, so that loading can be
// tested in-process.
struct ConfigSource {
  // The program's own path (the first command-line argument); empty when there is none, and then
  // the working directory stands in for the program's folder.
  std::string program_path;
  // The absolute working directory; empty means it could not be determined.
  std::string working_dir;
  // The process environment; the real one (std::getenv) when empty.
  EnvLookup getenv;
  // Receives each standard-error line, line end included; writes to descriptor 2 when empty.
  logs::LineSink standard_error;
};

struct LoadedConfig {
  Settings settings;
  ConfigStore store;  // empty when no file was applied
  bool file_applied = false;
  std::string file_path;  // the file applied, or empty
};

// Finds, parses and applies the file: every setting in order ("AppName", "RunMode", the rest),
// the run mode taken again (the variable's value when set, else "RunMode" once more), the keys
// "StaticDir", "StaticExtensionsToGzip" and "LogOutputs"; then rebuilds `logger`'s outputs from
// "LogOutputs" (each output that cannot be set up writes "%s with the config %q got err:%s" to
// standard error and is left out) and sets its location switch from "FileLineNum".
//
// Fails, with the text for the start-up failure, when the working directory is unknown, when the
// file present cannot be read, or when it (or a file it includes) has a line that does not parse
// or an include cycle. Not thread-safe: call once, at start-up, before other threads log.
base::Result<LoadedConfig> LoadConfig(const ConfigSource& source, logs::Logger& logger);

// The two places looked in for `file_name`, in order (they may be the same path).
std::vector<std::string> ConfigCandidates(const ConfigSource& source, std::string_view file_name);

}  // namespace pergola::web
