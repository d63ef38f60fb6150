// Content sniffing: any body gets one of the known type texts, decided by its first 512 bytes
// only; bytes past them never change it. A body whose examined bytes hold no binary control
// byte is never called binary, and one called plain text holds none (unless it starts with a
// byte order mark). HTML markers are found whatever their case and after leading white space.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "http/sniff.hpp"

namespace {

using pergola::http::kSniffBytes;
using pergola::http::SniffContentType;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kXml = "text/xml; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kBinary = "application/octet-stream";

// Every type the sniffer may answer; a new signature's type must be added here.
constexpr std::string_view kKnownTypes[] = {
    kHtml,
    kXml,
    kText,
    kBinary,
    "application/pdf",
    "application/postscript",
    "text/plain; charset=utf-16be",
    "text/plain; charset=utf-16le",
    "image/gif",
    "image/png",
    "image/jpeg",
    "image/bmp",
    "image/webp",
    "image/vnd.microsoft.icon",
    "audio/wave",
    "audio/aiff",
    "audio/basic",
    "application/ogg",
    "audio/midi",
    "audio/mpeg",
    "video/avi",
    "application/vnd.ms-fontobject",
    "font/ttf",
    "font/otf",
    "font/collection",
    "font/woff",
    "font/woff2",
    "video/webm",
    "application/x-rar-compressed",
    "application/zip",
    "application/x-gzip",
    "application/wasm",
    "video/mp4",
};

bool IsKnown(std::string_view type) {
  return std::find(std::begin(kKnownTypes), std::end(kKnownTypes), type) != std::end(kKnownTypes);
}

// The control bytes that no text holds: 00-08, 0B, 0E-1A, 1C-1F.
bool HasBinaryByte(std::string_view data) {
  return std::any_of(data.begin(), data.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) ||
           (byte >= 0x1C && byte <= 0x1F);
  });
}

std::string SwapAsciiCase(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return swapped;
}

// The body repeated to exactly the examined length, so that every input has bytes past it.
std::string FullWindow(std::string_view body) {
  std::string window;
  while (window.size() < kSniffBytes) window += body;
  window.resize(kSniffBytes);
  return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string_view type = SniffContentType(body);
  PERGOLA_FUZZ_CHECK(IsKnown(type));
  std::string_view examined = body.substr(0, kSniffBytes);
  PERGOLA_FUZZ_CHECK(type == SniffContentType(examined));

  if (!HasBinaryByte(examined)) PERGOLA_FUZZ_CHECK(type != kBinary);
  if (type == kText && !examined.starts_with("\xEF\xBB\xBF")) {
    PERGOLA_FUZZ_CHECK(!HasBinaryByte(examined));
  }

  // What follows the examined bytes, whatever it is, changes nothing.
  if (!body.empty()) {
    std::string window = FullWindow(body);
    std::string_view window_type = SniffContentType(window);
    for (std::string_view tail : {body, std::string_view("\0\x89PNG<html>", 11)}) {
      PERGOLA_FUZZ_CHECK(SniffContentType(window + std::string(tail)) == window_type);
    }
  }

  // HTML markers are matched without regard to case.
  PERGOLA_FUZZ_CHECK((type == kHtml) == (SniffContentType(SwapAsciiCase(body)) == kHtml));

  // Leading white space is skipped before the markup markers, as long as they stay examined.
  if ((type == kHtml || type == kXml) && body.size() + 5 <= kSniffBytes) {
    PERGOLA_FUZZ_CHECK(SniffContentType(" \t\r\n\f" + std::string(body)) == type);
  }
  return 0;
}
