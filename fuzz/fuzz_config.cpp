// The configuration file's format: any text parses or fails with a message, and every lookup on
// what it parsed works. For plain inputs (ASCII, without include lines or "${" values) a model
// parser of the same "key = value" lines predicts the outcome: the error text of the first bad
// line, or every value that Find returns, and what the typed getters make of them for each run
// mode. Include lines are followed into a folder that does not exist, so the only files read
// are ones named by absolute path or climbing out of it; inputs that include anything in the
// kernel's special folders (endless or blocking files) are skipped.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/status.hpp"
#include "fuzz/fuzz_support.hpp"
#include "web/config/config_store.hpp"

namespace {

using pergola::web::ConfigStore;

bool NamesSpecialFiles(std::string_view text) {
  std::string lowered = pergola::base::ToLower(text);
  if (lowered.find("include") == std::string::npos) return false;
  for (std::string_view folder : {"dev", "proc", "sys", "run"}) {
    if (lowered.find(folder) != std::string::npos) return true;
  }
  return false;
}

bool WithinText(std::string_view part, std::string_view text) {
  return part.empty() ||
         (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

void CheckLookups(ConfigStore& store) {
  for (std::string run_mode : {"prod", "dev", "test"}) {
    store.set_run_mode(run_mode);
    for (std::string_view key : {"appname", "httpport", "runmode", "a", ""}) {
      std::string joined;
      std::vector<std::string> entries = store.List(key);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        PERGOLA_FUZZ_CHECK(entries[i].find(';') == std::string::npos);
        joined += (i == 0 ? "" : ";") + entries[i];
      }
      // The list is the text cut at every ";": joined again, it is the text.
      PERGOLA_FUZZ_CHECK(joined == store.Text(key, ""));
      (void)store.Bool(key, false);
      (void)store.Int(key, 8080);
      (void)store.Find(run_mode + "::" + std::string(key));
    }
  }
}

// The model: what a plain configuration text holds, written as directly as the format reads.
struct Model {
  std::optional<std::string> bad_line;  // the first line that is none of the known kinds
  std::map<std::pair<std::string, std::string>, std::string> values;  // (section, key) -> value
  std::set<std::string> sections;
};

std::string_view TrimAscii(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Plain text: ASCII only (no Unicode blanks, no byte order mark), no include line and no
// environment reference. Other inputs are still parsed, just not against the model.
bool IsPlain(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return Lower(text).find("include") == std::string::npos &&
         text.find("${") == std::string_view::npos;
}

Model ParseModel(std::string_view text) {
  Model model;
  std::string section = "default";
  std::size_t start = 0;
  while (start < text.size() && !model.bad_line) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = TrimAscii(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = Lower(line.substr(1, line.size() - 2));
      model.sections.insert(section);
    } else if (std::size_t equals = line.find('='); equals != std::string_view::npos) {
      std::string_view value = TrimAscii(line.substr(equals + 1));
      if (!value.empty() && value[0] == '"') {
        std::size_t first = value.find_first_not_of('"');
        value = first == std::string_view::npos
                    ? std::string_view()
                    : value.substr(first, value.find_last_not_of('"') + 1 - first);
      }
      model.values[{section, Lower(TrimAscii(line.substr(0, equals)))}] = std::string(value);
    } else {
      model.bad_line = std::string(line);
    }
  }
  return model;
}

std::optional<std::string> ModelValue(const Model& model, std::string_view section,
                                      std::string_view key) {
  auto found = model.values.find({std::string(section), std::string(key)});
  if (found == model.values.end()) return std::nullopt;
  return found->second;
}

// A decimal integer with an optional sign, in the signed 64-bit range, and nothing else.
std::optional<std::int64_t> ModelInt(std::string_view text) {
  std::string digits(text);
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  if (text[0] == '-') digits.insert(0, 1, '-');
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// The typed getters against the model: the run mode's section first, then "default".
void CheckGetters(ConfigStore& store, const Model& model, const std::string& run_mode,
                  const std::string& key) {
  store.set_run_mode(run_mode);
  const std::optional<std::string> candidates[] = {ModelValue(model, run_mode, key),
                                                   ModelValue(model, "default", key)};
  std::string text;
  std::int64_t number = 8080;
  std::optional<bool> flag;
  for (auto it = std::rbegin(candidates); it != std::rend(candidates); ++it) {
    if (!*it) continue;
    if (!(*it)->empty()) text = **it;
    if (std::optional<std::int64_t> parsed = ModelInt(**it)) number = *parsed;
    if (pergola::web::IsTrueWord(**it)) flag = true;
    if (pergola::web::IsFalseWord(**it)) flag = false;
  }
  PERGOLA_FUZZ_CHECK(store.Text(key, "fallback") == (text.empty() ? "fallback" : text));
  PERGOLA_FUZZ_CHECK(store.Int(key, 8080) == number);
  PERGOLA_FUZZ_CHECK(store.Bool(key, false) == flag.value_or(false));
  PERGOLA_FUZZ_CHECK(store.Bool(key, true) == flag.value_or(true));
  std::vector<std::string> entries;
  for (std::size_t start = 0; !text.empty() && start <= text.size();) {
    std::size_t end = std::min(text.find(';', start), text.size());
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  PERGOLA_FUZZ_CHECK(store.List(key) == entries);
}

void CheckAgainstModel(ConfigStore& store, const Model& model) {
  std::vector<std::string> run_modes = {"prod", "dev", "test", "default"};
  std::vector<std::string> keys = {"appname", "httpport", ""};
  for (const auto& [name, value] : model.values) {
    const auto& [section, key] = name;
    // Find cuts a name at its first "::", so a section holding a ":" may not be addressable.
    if (section.find(':') != std::string::npos) continue;
    std::string full = section + "::" + key;
    PERGOLA_FUZZ_CHECK(store.Find(full) == value);
    PERGOLA_FUZZ_CHECK(store.Find(pergola::base::ToUpper(full)) == value);
    if (section == "default" && key.find("::") == std::string::npos) {
      PERGOLA_FUZZ_CHECK(store.Find(key) == value);
    }
    if (key.find("::") == std::string::npos && keys.size() < 16) keys.push_back(key);
  }
  for (const std::string& section : model.sections) {
    if (section.find(':') == std::string::npos && run_modes.size() < 8) {
      run_modes.push_back(section);
    }
  }
  for (const std::string& run_mode : run_modes) {
    for (const std::string& key : keys) CheckGetters(store, model, run_mode, key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view trimmed = pergola::web::TrimSpace(text);
  PERGOLA_FUZZ_CHECK(WithinText(trimmed, text));
  for (std::string_view field : pergola::web::SplitFields(text)) {
    PERGOLA_FUZZ_CHECK(!field.empty() && WithinText(field, text));
    PERGOLA_FUZZ_CHECK(pergola::web::TrimSpace(field) == field);
  }
  if (NamesSpecialFiles(text)) return 0;

  pergola::web::EnvLookup getenv = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/fuzz";
    if (name == "EMPTY") return "";
    return std::nullopt;
  };
  pergola::base::Result<ConfigStore> store =
      ConfigStore::Parse(text, "no-such-folder/app.conf", getenv);
  std::optional<Model> model;
  if (IsPlain(text)) model = ParseModel(text);
  if (!store.ok()) {
    PERGOLA_FUZZ_CHECK(!store.status().message().empty());
    if (model) {
      PERGOLA_FUZZ_CHECK(model->bad_line.has_value());
      PERGOLA_FUZZ_CHECK(store.status().message() ==
                         "read the content error: \"" + *model->bad_line + "\", should key = val");
    }
    return 0;
  }
  if (model) {
    PERGOLA_FUZZ_CHECK(!model->bad_line.has_value());
    CheckAgainstModel(*store, *model);
  }
  CheckLookups(*store);
  return 0;
}
