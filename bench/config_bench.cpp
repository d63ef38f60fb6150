#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "logs/logger.hpp"
#include "web/config/config_loader.hpp"
#include "web/config/config_store.hpp"

namespace {

namespace fs = std::filesystem;
using pergola::web::ConfigSource;
using pergola::web::ConfigStore;

// A file of `lines` lines in the shapes a real one has: sections, comments, blank lines, quoted
// values, environment references and the keys the loader reads.
std::string MakeConfig(int lines) {
  std::string text = "AppName = bench\nRunMode = dev\nHTTPPort = 9090\n";
  for (int i = 3; i < lines; ++i) {
    if (i % 500 == 0) {
      text += "[section" + std::to_string(i / 500) + "]\n";
    } else if (i % 10 == 0) {
      text += "# comment line " + std::to_string(i) + "\n";
    } else if (i % 10 == 5) {
      text += "\n";
    } else if (i % 10 == 7) {
      text += "quoted_" + std::to_string(i) + " = \"  a value with blanks  \"\n";
    } else if (i % 10 == 9) {
      text += "Env_" + std::to_string(i) + " = ${BENCH_UNSET||fallback}\n";
    } else {
      text += "Key_" + std::to_string(i) + " = value number " + std::to_string(i) + "\n";
    }
  }
  return text;
}

class ConfigFolder {
 public:
  explicit ConfigFolder(int lines) {
    std::string pattern = (fs::temp_directory_path() / "config-bench-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "conf");
    std::ofstream(root_ / "conf/app.conf") << MakeConfig(lines);
  }
  ~ConfigFolder() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Finding, reading, parsing and applying a file of range(0) lines, as the start does.
void BM_LoadConfig(benchmark::State& state) {
  ConfigFolder folder(static_cast<int>(state.range(0)));
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pergola::logs::Logger logger(null_fd, null_fd);
  const ConfigSource source{(folder.root() / "webapp").string(), folder.root().string(),
                            [](std::string_view) { return std::optional<std::string>(); },
                            [](std::string_view) {}};
  for (auto _ : state) {
    auto loaded = pergola::web::LoadConfig(source, logger);
    if (!loaded.ok()) state.SkipWithError(loaded.message().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ::close(null_fd);
}
BENCHMARK(BM_LoadConfig)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Parsing alone, from text in memory.
void BM_ParseConfig(benchmark::State& state) {
  const std::string text = MakeConfig(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto store = ConfigStore::Parse(text, "conf/app.conf", {});
    benchmark::DoNotOptimize(store);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseConfig)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One setting looked up by the run-mode rule in a store of 10,000 lines.
void BM_LookupSetting(benchmark::State& state) {
  auto store = ConfigStore::Parse(MakeConfig(10'000), "conf/app.conf", {});
  store->set_run_mode("dev");
  for (auto _ : state) benchmark::DoNotOptimize(store->Int("HTTPPort", 8080));
}
BENCHMARK(BM_LookupSetting);

}  // namespace
