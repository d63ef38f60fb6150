#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "http/mime_types.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "web/config/settings.hpp"
#include "web/static_files/static_files.hpp"

namespace {

namespace fs = std::filesystem;

// A cached 16 KiB file answered again and again, as a busy static path is.
void BM_ServeCachedFile(benchmark::State& state) {
  pergola::http::InstallMimeTypes();
  fs::path dir = fs::temp_directory_path() / "static_files_bench";
  fs::create_directories(dir / "css");
  std::ofstream(dir / "css/site.css") << std::string(16 * 1024, 'c');
  pergola::web::Settings settings;
  settings.static_dirs = {{"/static", dir.string()}};
  pergola::web::StaticFiles files(settings);
  pergola::http::DateCache dates;
  pergola::http::ErrorLog log = [](std::string_view) {};
  pergola::http::ResponseWriter writer(dates, log);
  pergola::http::Request request;
  request.method = "GET";
  request.path = "/static/css/site.css";
  request.protocol = "HTTP/1.1";
  for (auto _ : state) {
    writer.Reset(request, nullptr);
    bool answered = files.Serve(request, writer, [] {});
    writer.Finish();
    benchmark::DoNotOptimize(answered);
    benchmark::DoNotOptimize(writer.output().size());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ServeCachedFile);

void BM_TypeByExtension(benchmark::State& state) {
  pergola::http::InstallMimeTypes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pergola::http::TypeByExtension(".css"));
    benchmark::DoNotOptimize(pergola::http::TypeByExtension(".PNG"));
  }
}
BENCHMARK(BM_TypeByExtension);

}  // namespace
