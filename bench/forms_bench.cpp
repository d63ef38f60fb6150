#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "http/body_reader.hpp"
#include "http/request.hpp"
#include "web/config/settings.hpp"
#include "web/forms/request_form.hpp"

// Heap bytes in use and their peak, counted by this binary's own operator new, so that each
// benchmark can report the most memory that building a form held at once.
namespace {
std::atomic<std::int64_t> g_heap_now{0};
std::atomic<std::int64_t> g_heap_peak{0};

void Count(std::int64_t bytes) {
  std::int64_t now = g_heap_now.fetch_add(bytes) + bytes;
  std::int64_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

void* operator new(std::size_t size) {
  // The size is kept in front of the block so that delete can count it back.
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (block == nullptr) throw std::bad_alloc();
  *block = size;
  Count(static_cast<std::int64_t>(size));
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void operator delete(void* ptr) noexcept {
  if (ptr == nullptr) return;
  char* block = static_cast<char*>(ptr) - sizeof(std::max_align_t);
  Count(-static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)));
  std::free(block);
}

void operator delete(void* ptr, std::size_t) noexcept {
  operator delete(ptr);
}

namespace {

using pergola::web::RequestForm;
using pergola::web::Settings;

// A body made on the fly: a head, `filler` bytes of one letter, a tail; never held whole.
class GeneratedBody : public pergola::http::BodyReader {
 public:
  GeneratedBody(std::string head, std::int64_t filler, std::string tail)
      : parts_{std::move(head), std::move(tail)}, filler_(filler) {}

  std::int64_t Read(char* dest, std::size_t size) override {
    std::size_t n = 0;
    while (n < size && stage_ < 3) {
      if (stage_ == 1) {
        auto take = static_cast<std::size_t>(std::min<std::int64_t>(size - n, filler_));
        std::memset(dest + n, 'z', take);
        n += take;
        filler_ -= static_cast<std::int64_t>(take);
        if (filler_ == 0) stage_ = 2;
        continue;
      }
      const std::string& part = parts_[stage_ / 2];
      std::size_t take = std::min(size - n, part.size() - pos_);
      std::memcpy(dest + n, part.data() + pos_, take);
      n += take;
      pos_ += take;
      if (pos_ == part.size()) {
        pos_ = 0;
        ++stage_;
      }
    }
    return static_cast<std::int64_t>(n);
  }

 private:
  std::string parts_[2];
  std::int64_t filler_;
  int stage_ = 0;  // 0 head, 1 filler, 2 tail, 3 done
  std::size_t pos_ = 0;
};

void Run(benchmark::State& state, const pergola::http::Request& req, const std::string& head,
         std::int64_t filler, const std::string& tail) {
  const Settings settings;
  std::int64_t peak = 0;
  for (auto _ : state) {
    GeneratedBody body(head, filler, tail);
    std::int64_t base = g_heap_now.load();
    g_heap_peak.store(base);
    RequestForm form;
    form.BuildWithBody(req, body, settings);
    benchmark::DoNotOptimize(form.values().First("data"));
    peak = std::max(peak, g_heap_peak.load() - base);
  }
  auto bytes = static_cast<std::int64_t>(head.size() + tail.size()) + filler;
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
}

pergola::http::Request Post(const char* content_type) {
  pergola::http::Request req;
  req.method = "POST";
  req.headers.Add("Content-Type", content_type);
  return req;
}

// The form of a typical request: a short url-encoded body, then one lookup.
void BM_UrlEncodedSmallForm(benchmark::State& state) {
  Run(state, Post("application/x-www-form-urlencoded"), "data=abc&name=pergola", 0, "");
}
BENCHMARK(BM_UrlEncodedSmallForm);

// A 10 MiB url-encoded body: one big value after a few small pairs.
void BM_UrlEncodedBody(benchmark::State& state) {
  Run(state, Post("application/x-www-form-urlencoded"), "a=1&b=2&data=", 10 << 20, "&c=3");
}
BENCHMARK(BM_UrlEncodedBody)->Unit(benchmark::kMillisecond);

// A 10 MiB url-encoded body of many short pairs: the per-value cost.
void BM_UrlEncodedManyPairs(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (10 << 20) - 16; ++i) text += "k" + std::to_string(i % 97) + "=v&";
  Run(state, Post("application/x-www-form-urlencoded"), text, 0, "");
}
BENCHMARK(BM_UrlEncodedManyPairs)->Unit(benchmark::kMillisecond);

// A 10 MiB url-encoded body of the densest pairs there are, "a&": a name without a value.
void BM_UrlEncodedDensePairs(benchmark::State& state) {
  std::string text = "data=A&";
  while (text.size() < (10 << 20)) text += "a&";
  text.resize(10 << 20);
  Run(state, Post("application/x-www-form-urlencoded"), text, 0, "");
}
BENCHMARK(BM_UrlEncodedDensePairs)->Unit(benchmark::kMillisecond);

// A 100 MiB multipart body whose file part goes to a temporary file once past "MaxMemory".
void BM_MultipartLargeFile(benchmark::State& state) {
  Run(state, Post("multipart/form-data; boundary=XyZ"),
      "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n\r\n",
      100 << 20,
      "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nA\r\n--XyZ--\r\n");
}
BENCHMARK(BM_MultipartLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
