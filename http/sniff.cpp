#include "http/sniff.hpp"

#include <array>
#include <bit>
#include <cstdint>

#include "base/ascii.hpp"

namespace pergola::http {
namespace {

using namespace std::string_view_literals;

enum class Kind {
  kHtml,        // one of kHtmlTags after leading white space, then a blank or ">"; pattern "<"
  kPrefix,      // begins with the pattern byte for byte
  kMasked,      // begins with the pattern, "?" matching any byte
  kFontObject,  // "LP" at offsets 34 and 35
  kMp4,         // an ISO base media "ftyp" box naming an "mp4" brand
  kText,        // no binary control byte
};

struct Rule {
  Kind kind;
  std::string_view pattern;
  bool after_space = false;  // leading white space is skipped first
  std::size_t min_size = 0;  // the examined bytes must be at least this long
  std::string_view type;
};

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";

constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,
    "<DIV"sv,           "<FONT"sv, "<TABLE"sv, "<A"sv,     "<STYLE"sv,  "<TITLE"sv,
    "<B"sv,             "<BODY"sv, "<BR"sv,    "<P"sv,     "<!--"sv,
};

// Tried in this order; the first match gives the type.
constexpr std::array kRules = {
    Rule{Kind::kHtml, "<"sv, true, 0, kHtmlType},
    Rule{Kind::kPrefix, "<?xml"sv, true, 0, "text/xml; charset=utf-8"},
    Rule{Kind::kPrefix, "%PDF-"sv, false, 0, "application/pdf"},
    Rule{Kind::kPrefix, "%!PS-Adobe-"sv, false, 0, "application/postscript"},
    Rule{Kind::kPrefix, "\xFE\xFF"sv, false, 4, "text/plain; charset=utf-16be"},
    Rule{Kind::kPrefix, "\xFF\xFE"sv, false, 4, "text/plain; charset=utf-16le"},
    Rule{Kind::kPrefix, "\xEF\xBB\xBF"sv, false, 4, kTextType},
    Rule{Kind::kPrefix, "GIF87a"sv, false, 0, "image/gif"},
    Rule{Kind::kPrefix, "GIF89a"sv, false, 0, "image/gif"},
    Rule{Kind::kPrefix, "\x89PNG\r\n\x1A\n"sv, false, 0, "image/png"},
    Rule{Kind::kPrefix, "\xFF\xD8\xFF"sv, false, 0, "image/jpeg"},
    Rule{Kind::kPrefix, "BM"sv, false, 0, "image/bmp"},
    Rule{Kind::kMasked, "RIFF????WEBPVP"sv, false, 0, "image/webp"},
    Rule{Kind::kPrefix, "\0\0\1\0"sv, false, 0, "image/vnd.microsoft.icon"},
    Rule{Kind::kMasked, "RIFF????WAVE"sv, false, 0, "audio/wave"},
    Rule{Kind::kMasked, "FORM????AIFF"sv, false, 0, "audio/aiff"},
    Rule{Kind::kPrefix, ".snd"sv, false, 0, "audio/basic"},
    Rule{Kind::kPrefix, "OggS\0"sv, false, 0, "application/ogg"},
    Rule{Kind::kPrefix, "MThd\0\0\0\6"sv, false, 0, "audio/midi"},
    Rule{Kind::kPrefix, "ID3"sv, false, 0, "audio/mpeg"},
    Rule{Kind::kMasked, "RIFF????AVI "sv, false, 0, "video/avi"},
    Rule{Kind::kFontObject, {}, false, 36, "application/vnd.ms-fontobject"},
    Rule{Kind::kPrefix, "\0\1\0\0"sv, false, 0, "font/ttf"},
    Rule{Kind::kPrefix, "OTTO"sv, false, 0, "font/otf"},
    Rule{Kind::kPrefix, "ttcf"sv, false, 0, "font/collection"},
    Rule{Kind::kPrefix, "wOFF"sv, false, 0, "font/woff"},
    Rule{Kind::kPrefix, "wOF2"sv, false, 0, "font/woff2"},
    Rule{Kind::kPrefix, "\x1A\x45\xDF\xA3"sv, false, 0, "video/webm"},
    Rule{Kind::kPrefix, "Rar \x1A\x07\x00"sv, false, 0, "application/x-rar-compressed"},
    Rule{Kind::kPrefix, "PK\x03\x04"sv, false, 0, "application/zip"},
    Rule{Kind::kPrefix, "\x1F\x8B\x08"sv, false, 0, "application/x-gzip"},
    Rule{Kind::kPrefix, "\0asm"sv, false, 0, "application/wasm"},
    Rule{Kind::kMp4, {}, false, 12, "video/mp4"},
    Rule{Kind::kText, {}, true, 0, kTextType},
};

static_assert(kRules.size() <= 64, "one bit per rule");

// For each first byte, the rules that may match examined bytes beginning with it: bit i stands
// for kRules[i]. A rule with a pattern is in the entry of its pattern's first byte only; one
// without is in every entry. Rules that skip leading white space are keyed by the first byte
// after it, the others by the very first byte.
constexpr std::array<std::uint64_t, 256> CandidateTable(bool after_space) {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    if (kRules[i].after_space != after_space) continue;
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
      if (kRules[i].pattern.empty() ||
          static_cast<unsigned char>(kRules[i].pattern.front()) == byte) {
        table[byte] |= std::uint64_t{1} << i;
      }
    }
  }
  return table;
}

constexpr std::array<std::uint64_t, 256> kCandidatesByFirstByte = CandidateTable(false);
constexpr std::array<std::uint64_t, 256> kCandidatesAfterSpace = CandidateTable(true);

// The rules without a pattern, the only ones that may match no bytes at all.
constexpr std::uint64_t kWithoutPattern = [] {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    if (kRules[i].pattern.empty()) mask |= std::uint64_t{1} << i;
  }
  return mask;
}();

std::uint64_t Candidates(const std::array<std::uint64_t, 256>& table, std::string_view data) {
  if (data.empty()) return table[0] & kWithoutPattern;
  return table[static_cast<unsigned char>(data.front())];
}

bool IsLeadingSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The control bytes that mark a body as binary: 00-08, 0B, 0E-1A, 1C-1F.
bool IsBinaryByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) ||
         (byte >= 0x1C && byte <= 0x1F);
}

bool MatchesMasked(std::string_view data, std::string_view pattern) {
  if (data.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != data[i]) return false;
  }
  return true;
}

bool MatchesHtml(std::string_view data) {
  if (data.empty() || data.front() != '<') return false;
  for (std::string_view tag : kHtmlTags) {
    if (data.size() > tag.size() && base::StartsWithIgnoreCase(data, tag) &&
        (data[tag.size()] == ' ' || data[tag.size()] == '>')) {
      return true;
    }
  }
  return false;
}

// An ISO base media file: the first box is "ftyp", and a brand within it is "mp4" (the major
// brand at 8 or a compatible brand from 16 on; 12 holds the minor version).
bool MatchesMp4(std::string_view data) {
  std::uint32_t box_size = 0;
  for (int i = 0; i < 4; ++i) box_size = box_size << 8 | static_cast<unsigned char>(data[i]);
  if (box_size % 4 != 0 || box_size > data.size() || data.substr(4, 4) != "ftyp") return false;
  for (std::size_t at = 8; at < box_size; at += 4) {
    if (at != 12 && data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Whether `rule` matches `data`, whose first byte is known to be the rule's pattern's first.
bool Matches(const Rule& rule, std::string_view data) {
  if (data.size() < rule.min_size) return false;
  switch (rule.kind) {
    case Kind::kHtml: return MatchesHtml(data);
    case Kind::kPrefix: return data.starts_with(rule.pattern);
    case Kind::kMasked: return MatchesMasked(data, rule.pattern);
    case Kind::kFontObject: return data[34] == 'L' && data[35] == 'P';
    case Kind::kMp4: return MatchesMp4(data);
    case Kind::kText:
      for (char c : data) {
        if (IsBinaryByte(c)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

std::string_view SniffContentType(std::string_view body) {
  std::string_view examined = body.substr(0, kSniffBytes);
  std::size_t space = 0;
  while (space < examined.size() && IsLeadingSpace(examined[space])) ++space;
  std::string_view after_space = examined.substr(space);
  // Only the rules that the first bytes leave possible are tried, still in their order.
  std::uint64_t candidates =
      Candidates(kCandidatesByFirstByte, examined) | Candidates(kCandidatesAfterSpace, after_space);
  for (; candidates != 0; candidates &= candidates - 1) {
    const Rule& rule = kRules[std::countr_zero(candidates)];
    if (Matches(rule, rule.after_space ? after_space : examined)) return rule.type;
  }
  return "application/octet-stream";
}

}  // namespace pergola::http
