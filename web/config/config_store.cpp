/*
 * Parses ini-style configuration text into named sections of keys and values, and answers lookups
 * on the result. ConfigStore::Load and ConfigStore::Parse each run a fresh ConfigParser that fills
 * the store's private sections. Each line is classified as a comment, a section header, a key line
 * or an include line. An include line parses another file into separate sections and merges them
 * in. Lookups lower-case the name and try the run mode's section before "default". The white-space
 * helpers trim and split on ASCII and the multibyte spaces listed in the header.
 */
#include "web/config/config_store.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/ascii.hpp"
#include "base/file.hpp"

namespace pergola::web {
namespace {

constexpr std::string_view kDefaultSection = "default";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The byte length of the Unicode white-space character that `text` starts with, or 0.
std::size_t SpaceLengthAtStart(std::string_view text) {
  // Returns 1 for an ASCII space, 2 or 3 for the multibyte sequences the header lists, and 0 for
  // anything else, including a sequence cut short by the end of `text`.
  if (text.empty()) return 0;
  if (base::IsSpace(text[0])) return 1;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() < 3) return 0;
  const unsigned char b0 = byte(0), b1 = byte(1), b2 = byte(2);
  const bool is_space =
      (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) ||  // U+1680
      (b0 == 0xE2 && b1 == 0x80 &&
       ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||  // U+2000..
      (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) ||
      (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80);
  return is_space ? 3 : 0;
}

// The byte length of the Unicode white-space character that `text` ends with, or 0.
std::size_t SpaceLengthAtEnd(std::string_view text) {
  // The last 1, 2 and 3 bytes are tried in turn, and a match counts only when it covers the whole
  // suffix. For "a\t" the one-byte suffix matches and gives 1.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (SpaceLengthAtStart(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

std::string_view TrimLeftSpace(std::string_view text) {
  while (std::size_t length = SpaceLengthAtStart(text)) text.remove_prefix(length);
  return text;
}

// Every double quote at the start and every one at the end removed.
std::string_view StripQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// "${NAME}" or "${NAME||default}" as the whole value is replaced by the variable's value, or by
// the default when the variable is unset or empty; any other value stays as written.
std::string ExpandEnvironment(std::string_view value, const EnvLookup& getenv) {
  // Only a value that is a reference as a whole is expanded: "x${A}" and "${A}x" stay as written.
  if (value.size() < 3 || !value.starts_with("${") || value.back() != '}') {
    return std::string(value);
  }
  std::string_view name;
  std::string_view fallback;
  // Ends at the first "||" or "}", whichever comes first. For "${HOME||/tmp}" (13 bytes), "||" is
  // found at 6, which gives the name "HOME" (bytes 2 to 5) and the fallback "/tmp" (bytes 8 to 11,
  // without the closing brace). The final "}" guarantees the loop sets `name`.
  for (std::size_t i = 2; i < value.size(); ++i) {
    if (value.substr(i, 2) == "||") {
      name = value.substr(2, i - 2);
      fallback = value.substr(i + 2, value.size() - 1 - (i + 2));
      break;
    }
    if (value[i] == '}') {
      name = value.substr(2, i - 2);
      break;
    }
  }
  // An empty lookup function finds nothing, so the fallback is used.
  std::optional<std::string> found = getenv ? getenv(name) : std::nullopt;
  return found && !found->empty() ? *found : std::string(fallback);
}

}  // namespace

// Parses one file and, recursively, the files it includes. `chain_` holds the files being read
// on the way down, so that a file met again on its own include path is refused, not re-entered.
class ConfigParser {
 public:
  explicit ConfigParser(const EnvLookup& getenv) : getenv_(getenv) {}

  base::Status ParseFile(const std::string& path, ConfigStore::Sections& into) {
    base::Result<base::FileContent> content = base::ReadWholeFile(path);
    if (!content.ok()) return content.status();
    // Only files still open above this one are in `chain_`, so two sibling includes of the same
    // file are both parsed; only a true cycle is refused.
    if (std::find(chain_.begin(), chain_.end(), content->id) != chain_.end()) {
      return base::Status::Error("include cycle: " + path +
                                 " includes itself, directly or through other files");
    }
    // The push and pop bracket the parse, so `chain_` is back to its earlier state whether the
    // parse succeeds or fails.
    chain_.push_back(content->id);
    base::Status status = ParseText(content->text, path, into);
    chain_.pop_back();
    return status;
  }

  base::Status ParseText(std::string_view text, const std::string& path,
                         ConfigStore::Sections& into) {
    // The byte-order mark is skipped only at the very start, and separately for each file.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // Each file, included ones too, starts in "default" whatever section the including file had
    // reached.
    std::string section(kDefaultSection);
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // A last line without "\n" is still parsed; a "\r" before "\n" is removed by TrimSpace.
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      base::Status status = ParseLine(TrimSpace(line), path, section, into);
      // The first bad line ends the whole parse, including the parse of any file that includes
      // this one.
      if (!status.ok()) return status;
    }
    return {};
  }

 private:
  base::Status ParseLine(std::string_view line, const std::string& path, std::string& section,
                         ConfigStore::Sections& into) {
    // "#" and ";" start a comment only as the first character, so "a = 1 # x" keeps "1 # x" as its
    // value.
    if (line.empty() || line.front() == '#' || line.front() == ';') return {};
    if (line.front() == '[' && line.back() == ']') {
      // Not trimmed: "[ dev ]" names the section " dev ", which the run mode dev does not find.
      section = base::ToLower(line.substr(1, line.size() - 2));
      // Creates the section even when no key follows, so an empty header still makes the store
      // non-empty.
      into[section];
      return {};
    }
    // Splits at the first "=", so "url = a=b" stores "a=b". A later line with the same key
    // overwrites the earlier one.
    if (std::size_t equals = line.find('='); equals != std::string_view::npos) {
      std::string key = base::ToLower(TrimSpace(line.substr(0, equals)));
      std::string_view value = TrimSpace(line.substr(equals + 1));
      // Strips every leading and trailing quote, and only when the value starts with one; a quoted
      // "${X}" is still expanded.
      if (value.starts_with('"')) value = StripQuotes(value);
      into[section][key] = ExpandEnvironment(value, getenv_);
      return {};
    }
    // The whole line is lower-cased first, so the included file's name is used in lower case.
    std::string lowered = base::ToLower(line);
    std::vector<std::string_view> words = SplitFields(lowered);
    // The name is split on white space before the quotes are stripped, so a quoted name that
    // contains a space gives three words and is an error.
    if (words.size() == 2 && words[0] == "include") {
      return Include(StripQuotes(words[1]), path, into);
    }
    return base::Status::Error("read the content error: \"" + std::string(line) +
                               "\", should key = val");
  }

  // Merges the sections of the included file into `into`; equal keys take the included value.
  base::Status Include(std::string_view name, const std::string& path,
                       ConfigStore::Sections& into) {
    std::filesystem::path included(name);
    // A relative name is resolved against the folder of the including file's `path`.
    if (!name.starts_with('/')) included = std::filesystem::path(path).parent_path() / included;
    ConfigStore::Sections sections;
    base::Status status = ParseFile(included.lexically_normal().string(), sections);
    if (!status.ok()) return status;
    // The included values override keys set above the include line; keys set below it assign later
    // and override the included ones.
    for (auto& [section_name, section] : sections) {
      ConfigStore::Section& target = into[section_name];
      for (auto& [key, value] : section) target.insert_or_assign(key, std::move(value));
    }
    return {};
  }

  // Held by reference: each parser lives only inside one Load or Parse call, whose lookup outlives
  // it.
  const EnvLookup& getenv_;
  std::vector<base::FileId> chain_;
};

base::Result<ConfigStore> ConfigStore::Load(const std::string& path, const EnvLookup& getenv) {
  ConfigStore store;
  base::Status status = ConfigParser(getenv).ParseFile(path, store.sections_);
  if (!status.ok()) return status;
  return store;
}

base::Result<ConfigStore> ConfigStore::Parse(std::string_view text, const std::string& path,
                                             const EnvLookup& getenv) {
  ConfigStore store;
  // The text itself has no entry in `chain_`, so an include of `path` is read from disk once
  // before any deeper self-include is refused.
  base::Status status = ConfigParser(getenv).ParseText(text, path, store.sections_);
  if (!status.ok()) return status;
  return store;
}

std::optional<std::string_view> ConfigStore::Find(std::string_view name) const {
  std::string lowered = base::ToLower(name);
  std::string_view section_name = kDefaultSection;
  std::string_view key = lowered;
  // Splits at the first "::": "a::b::c" is key "b::c" in section "a".
  if (std::size_t separator = key.find("::"); separator != std::string_view::npos) {
    section_name = key.substr(0, separator);
    key = key.substr(separator + 2);
  }
  auto section = sections_.find(section_name);
  if (section == sections_.end()) return std::nullopt;
  auto value = section->second.find(key);
  if (value == section->second.end()) return std::nullopt;
  return value->second;
}

std::optional<std::string_view> ConfigStore::InRunMode(std::string_view key) const {
  // The run mode is lower-cased by Find, so the run mode "DEV" reads section "dev" even though
  // IsDev is false for it.
  std::string name = run_mode_;
  name += "::";
  name += key;
  return Find(name);
}

std::string ConfigStore::Text(std::string_view key, std::string_view fallback) const {
  // An empty value in the run mode's section falls through to "default".
  for (std::optional<std::string_view> value : {InRunMode(key), Find(key)}) {
    if (value && !value->empty()) return std::string(*value);
  }
  return std::string(fallback);
}

bool ConfigStore::Bool(std::string_view key, bool fallback) const {
  for (std::optional<std::string_view> value : {InRunMode(key), Find(key)}) {
    // A value that is not an accepted word is skipped, so "maybe" under [dev] lets the "default"
    // value decide.
    if (value && IsTrueWord(*value)) return true;
    if (value && IsFalseWord(*value)) return false;
  }
  return fallback;
}

std::int64_t ConfigStore::Int(std::string_view key, std::int64_t fallback) const {
  for (std::optional<std::string_view> value : {InRunMode(key), Find(key)}) {
    if (!value) continue;
    // An unparseable run-mode value falls through to "default" in the same way.
    if (std::optional<std::int64_t> number = base::ParseInt64(*value)) return *number;
  }
  return fallback;
}

std::vector<std::string> ConfigStore::List(std::string_view key,
                                           std::vector<std::string> fallback) const {
  std::string text = Text(key);
  if (text.empty()) return fallback;
  std::vector<std::string> entries;
  // The entries are not trimmed: "a; b" gives "a" and " b".
  for (std::string_view entry : base::Split(text, ';')) entries.emplace_back(entry);
  return entries;
}

bool IsTrueWord(std::string_view word) {
  constexpr std::string_view kWords[] = {"1",   "t",   "T", "true", "TRUE", "True", "YES",
                                         "yes", "Yes", "Y", "y",    "ON",   "on",   "On"};
  // The match is exact and case-sensitive: "tRue" is neither true nor false.
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

bool IsFalseWord(std::string_view word) {
  constexpr std::string_view kWords[] = {"0",  "f",  "F", "false", "FALSE", "False", "NO",
                                         "no", "No", "N", "n",     "OFF",   "off",   "Off"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

std::string_view TrimSpace(std::string_view text) {
  text = TrimLeftSpace(text);
  while (std::size_t length = SpaceLengthAtEnd(text)) text.remove_suffix(length);
  return text;
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  // Leading space is removed first and after each word, so no field is ever empty.
  text = TrimLeftSpace(text);
  while (!text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && SpaceLengthAtStart(text.substr(end)) == 0) ++end;
    fields.push_back(text.substr(0, end));
    text = TrimLeftSpace(text.substr(end));
  }
  return fields;
}

}  // namespace pergola::web
