#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A cached file of the argument's size answered again and again, as a busy static path is.
void BM_ServeCachedFile(benchmark::State& state) {
  pergola::http::InstallMimeTypes();
  fs::path dir = fs::temp_directory_path() / "static_files_bench";
  fs::create_directories(dir / "css");
  std::ofstream(dir / "css/site.css") << std::string(static_cast<std::size_t>(state.range(0)), 'c');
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
BENCHMARK(BM_ServeCachedFile)->Arg(1234)->Arg(16 * 1024);

// What each answer asks the file system for the freshness test: the state of the file by its
// path, against that of a descriptor kept open (which would miss a file replaced under the name).
void BM_FileStateByPath(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / "static_files_bench_stat";
  fs::create_directories(dir / "css");
  std::string path = (dir / "css/site.css").string();
  std::ofstream(path) << std::string(1234, 'c');
  int descriptor = ::open(path.c_str(), O_RDONLY);
  for (auto _ : state) {
    struct stat info {};
    int failed = state.range(0) == 0 ? ::stat(path.c_str(), &info) : ::fstat(descriptor, &info);
    benchmark::DoNotOptimize(failed);
    benchmark::DoNotOptimize(info.st_mtim);
  }
  ::close(descriptor);
  fs::remove_all(dir);
}
BENCHMARK(BM_FileStateByPath)->ArgName("by_descriptor")->Arg(0)->Arg(1);

void BM_TypeByExtension(benchmark::State& state) {
  pergola::http::InstallMimeTypes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pergola::http::TypeByExtension(".css"));
    benchmark::DoNotOptimize(pergola::http::TypeByExtension(".PNG"));
  }
}
BENCHMARK(BM_TypeByExtension);

}  // namespace
