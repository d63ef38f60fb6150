#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.hpp"

// The configuration file's ini format and the lookup of settings by name.
//
//   appname = webapp          key lines: key (any case) "=" value
//   RunMode = dev
//   [dev]                     a section header; the keys above the first one are in "default"
//   HTTPPort = 9090
//   include "extra.conf"      another file, relative to this file's folder, merged in
//   Secret = ${SECRET||none}  an environment variable, with a default
//
//   store.set_run_mode("dev");
//   store.Int("HTTPPort", 8080)    -> 9090 (section "dev" first, then "default")
//   store.Find("dev::httpport")    -> "9090"
namespace pergola::web {

// The run mode the lookups use until one is set; also the default of the "RunMode" setting.
inline constexpr std::string_view kDefaultRunMode = "prod";

// Looks up a process environment variable; std::nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// What the parser makes of a configuration file: sections of keys and values, names lower-cased,
// values unquoted and expanded. Made at start-up, then only read: concurrent reads are safe.
class ConfigStore {
 public:
  ConfigStore() = default;

  // Reads and parses the file at `path` and the files it includes. Fails with the operating
  // system's error for a file that cannot be read ("open conf/app.conf: Permission denied"),
  // "read the content error: "<line>", should key = val" for a line that is no empty line,
  // comment, section header, include line or key line, and an "include cycle: " error naming
  // the file for a file that includes itself, directly or through others.
  static base::Result<ConfigStore> Load(const std::string& path, const EnvLookup& getenv);
  // Parses `text` as the content of the file `path` (whose folder include lines are relative to).
  static base::Result<ConfigStore> Parse(std::string_view text, const std::string& path,
                                         const EnvLookup& getenv);

  // The value stored under `name`, compared after lower-casing: "section::key" addresses a key
  // of that section, a name without "::" a key of the section "default". The view stays valid
  // as long as the store.
  std::optional<std::string_view> Find(std::string_view name) const;

  // The lookups of a setting K: the run mode's section ("<run mode>::K") first, then "default".
  //
  // Text: the first non-empty value; `fallback` when both are missing or empty.
  std::string Text(std::string_view key, std::string_view fallback = "") const;
  // Boolean: the first value that is one of the accepted words (IsTrueWord, IsFalseWord).
  bool Bool(std::string_view key, bool fallback) const;
  // Integer: the first value that is a decimal signed 64-bit integer (optional sign).
  std::int64_t Int(std::string_view key, std::int64_t fallback) const;
  // List: the text by the text rule cut at every ";", entries as written; `fallback` when empty.
  std::vector<std::string> List(std::string_view key, std::vector<std::string> fallback = {}) const;

  // The run mode whose section the lookups try first; kDefaultRunMode until set.
  const std::string& run_mode() const { return run_mode_; }
  void set_run_mode(std::string run_mode) { run_mode_ = std::move(run_mode); }

  bool empty() const { return sections_.empty(); }

 private:
  using Section = std::map<std::string, std::string, std::less<>>;
  using Sections = std::map<std::string, Section, std::less<>>;
  friend class ConfigParser;

  // The value of `key` in the run mode's section.
  std::optional<std::string_view> InRunMode(std::string_view key) const;

  Sections sections_;
  std::string run_mode_{kDefaultRunMode};
};

// The boolean words: "1", "t", "T", "true", "TRUE", "True", "YES", "yes", "Yes", "Y", "y", "ON",
// "on", "On" and "0", "f", "F", "false", "FALSE", "False", "NO", "no", "No", "N", "n", "OFF",
// "off", "Off". No other form is either.
bool IsTrueWord(std::string_view word);
bool IsFalseWord(std::string_view word);

// `text` without Unicode white space at both ends (ASCII blanks and controls \t to \r, U+0085,
// U+00A0 and the space separators U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). The view points into `text`.
std::string_view TrimSpace(std::string_view text);
// The words of `text` separated by runs of that white space; the views point into `text`.
std::vector<std::string_view> SplitFields(std::string_view text);

}  // namespace pergola::web
