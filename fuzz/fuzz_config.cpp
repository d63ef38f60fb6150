// The configuration file's format: any text parses or fails with a message, and every lookup on
// what it parsed works. Include lines are followed into a folder that does not exist, so the
// only files read are ones named by absolute path or climbing out of it; inputs that include
// anything in the kernel's special folders (endless or blocking files) are skipped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
      (void)store.Text(key, "fallback");
      (void)store.Bool(key, false);
      (void)store.Int(key, 8080);
      for (const std::string& entry : store.List(key)) {
        PERGOLA_FUZZ_CHECK(entry.find(';') == std::string::npos);
      }
      (void)store.Find(run_mode + "::" + std::string(key));
    }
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
  if (!store.ok()) {
    PERGOLA_FUZZ_CHECK(!store.status().message().empty());
    return 0;
  }
  CheckLookups(*store);
  return 0;
}
