/*
 * Times the request-head parser and the chunked body decoder with Google Benchmark. The parser
 * runs reuse one RequestParser, resetting it each iteration, and parse a fixed head either whole
 * or as a 150-byte prefix followed by the full text. The decoder run makes a new decoder per
 * iteration and decodes a prebuilt body into a buffer exactly the size of its decoded data.
 */
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "http/chunked_decoder.hpp"
#include "http/request_parser.hpp"

namespace pergola::http {
namespace {

// A typical browser GET, about 300 bytes.
constexpr std::string_view kTypicalGet =
    "GET /hello?name=world HTTP/1.1\r\n"
    "Host: localhost:8080\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Connection: keep-alive\r\n"
    "\r\n";

// One parser reused across requests, as a connection does.
void BM_ParseTypicalGet(benchmark::State& state) {
  RequestParser parser;
  for (auto _ : state) {
    parser.Reset();
    ParseOutcome outcome = parser.Parse(kTypicalGet);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(parser.request().headers.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTypicalGet.size()));
}
BENCHMARK(BM_ParseTypicalGet);

// The same head arriving in two reads, split in the middle of a field.
void BM_ParseTypicalGetInTwoReads(benchmark::State& state) {
  RequestParser parser;
  for (auto _ : state) {
    parser.Reset();
    benchmark::DoNotOptimize(parser.Parse(kTypicalGet.substr(0, 150)));
    // The second call gets all of kTypicalGet, the first 150 bytes again included, not only the
    // bytes that follow them.
    benchmark::DoNotOptimize(parser.Parse(kTypicalGet));
  }
}
BENCHMARK(BM_ParseTypicalGetInTwoReads);

void BM_DecodeChunkedBody(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 64; ++i) body += "400\r\n" + std::string(1024, 'x') + "\r\n";
  body += "0\r\n\r\n";
  std::string out(64 * 1024, '\0');
  for (auto _ : state) {
    ChunkedDecoder decoder;
    ChunkedDecoder::Step step = decoder.Decode(body, out.data(), out.size());
    benchmark::DoNotOptimize(step);
  }
  // This counts encoded bytes. Each of the 64 chunks of "400\r\n" (hex 1024) is 5 + 1024 + 2 =
  // 1031 bytes, and with the 5-byte last chunk they make 65989 bytes, against 65536 decoded.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeChunkedBody);

}  // namespace
}  // namespace pergola::http

BENCHMARK_MAIN();
