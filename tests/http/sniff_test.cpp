/*
 * Checks which content type SniffContentType picks for each sample body, one parameterised test
 * per Case. Each sample is copied into a buffer of exactly its own size before sniffing, and the
 * table covers each recognised signature, near misses that must fall back to a text or binary
 * type, and the 512-byte limit on how far the body is examined.
 */
#include "http/sniff.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

using namespace std::string_literals;

// One sniffing sample: name becomes the test's suffix in the gtest output, body is the bytes
// sniffed, and type is the exact string the result must equal.
struct Case {
  std::string name;
  std::string body;
  std::string_view type;
};

// Builds 36 bytes of 'x' whose last two, at offsets 34 and 35, are "LP"; the "LpTooLate" case
// moves the same pair one byte on, to offsets 35 and 36, and must not match.
std::string WithLpAt34() {
  std::string body(36, 'x');
  body[34] = 'L';
  body[35] = 'P';
  return body;
}

// An "ftyp" box of `box_size` bytes in `size` bytes, with "mp4" written at `brand_at`.
std::string Mp4(std::uint32_t box_size, std::size_t size, std::size_t brand_at) {
  // Filling with 'x' keeps the bytes around the written fields non-zero and printable, so only the
  // box fields decide the result.
  std::string body(size, 'x');
  // Writes box_size big-endian into bytes 0 to 3: i = 0 shifts by 24 for the top byte, i = 3
  // shifts by 0; for 24 the bytes are 00 00 00 18.
  for (int i = 0; i < 4; ++i) body[i] = static_cast<char>(box_size >> (24 - 8 * i));
  body.replace(4, 4, "ftyp");
  // Offset 8 is the major brand and offset 12 the minor version, so the brand counts there only at
  // 8 or from 16 on, and only inside the box: Mp4(24, 24, 12) and Mp4(24, 40, 24) are both
  // refused.
  body.replace(brand_at, 3, "mp4");
  return body;
}

// Built once as a function-local static and handed out by reference, so ValuesIn reads one table
// however often it is called.
const std::vector<Case>& Cases() {
  // The rows pin these rules: leading space, tab, line feed, form feed and carriage return are
  // skipped but a vertical tab is not; an HTML tag must be followed by a blank or '>'; a
  // byte-order mark needs a further byte; a zero byte or byte 1 means binary data, while escape
  // and form feed do not; and only the first 512 bytes are looked at, so a binary byte at index
  // 511 counts but one at 512 does not.
  static const std::vector<Case> cases = {
      {"HtmlDoctype", " \t\n\f\r<!doctype html>", "text/html; charset=utf-8"},
      {"HtmlTagAnyCaseThenBlank", "<hTmL lang=en>", "text/html; charset=utf-8"},
      {"HtmlTagThenGreaterThan", "<HTML>", "text/html; charset=utf-8"},
      {"HtmlTagThenLetterIsNotHtml", "<HTMLX>", "text/plain; charset=utf-8"},
      {"HtmlTagAtEndIsNotHtml", "<html", "text/plain; charset=utf-8"},
      {"HtmlShortTags", "<b>bold</b>", "text/html; charset=utf-8"},
      {"HtmlParagraph", "<p class=x>", "text/html; charset=utf-8"},
      {"HtmlComment", "<!-- x -->", "text/html; charset=utf-8"},
      {"HtmlEachTag", "<script>", "text/html; charset=utf-8"},
      {"HtmlAfterVerticalTabIsNot", "\v<html>", "application/octet-stream"},
      {"Xml", "\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"Pdf", "%PDF-1.7", "application/pdf"},
      {"PostScript", "%!PS-Adobe-3.0", "application/postscript"},
      {"Utf16BeBom", "\xFE\xFF\0h"s, "text/plain; charset=utf-16be"},
      {"Utf16LeBom", "\xFF\xFEh\0"s, "text/plain; charset=utf-16le"},
      {"Utf8Bom", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"BomOfThreeBytesIsNotUtf16", "\xFE\xFFh", "text/plain; charset=utf-8"},
      {"Gif87", "GIF87a...", "image/gif"},
      {"Gif89", "GIF89a...", "image/gif"},
      {"Png", "\x89PNG\r\n\x1A\n....", "image/png"},
      {"Jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"Bmp", "BM....", "image/bmp"},
      {"Webp", "RIFF\1\2\3\4WEBPVP8 ", "image/webp"},
      {"Icon", "\0\0\1\0\1\0"s, "image/vnd.microsoft.icon"},
      {"Wave", "RIFF\0\0\0\0WAVEfmt "s, "audio/wave"},
      {"Aiff", "FORM\0\0\0\0AIFFCOMM"s, "audio/aiff"},
      {"SunAudio", ".snd\0\0\0\x18"s, "audio/basic"},
      {"Ogg", "OggS\0\2"s, "application/ogg"},
      {"OggWithoutZeroIsNot", "OggSx", "text/plain; charset=utf-8"},
      {"Midi", "MThd\0\0\0\6\0\1"s, "audio/midi"},
      {"Mp3", "ID3\4\0"s, "audio/mpeg"},
      {"Avi", "RIFF\0\0\0\0AVI LIST"s, "video/avi"},
      {"RiffOfAnotherKind", "RIFFabcdXXXX", "text/plain; charset=utf-8"},
      {"EmbeddedOpenType", WithLpAt34(), "application/vnd.ms-fontobject"},
      {"LpTooLate", std::string(35, 'x') + "LP", "text/plain; charset=utf-8"},
      {"TrueType", "\0\1\0\0\0\x0F"s, "font/ttf"},
      {"OpenType", "OTTO\0\x0B"s, "font/otf"},
      {"FontCollection", "ttcf\0\1"s, "font/collection"},
      {"Woff", "wOFF\0\1"s, "font/woff"},
      {"Woff2", "wOF2\0\1"s, "font/woff2"},
      {"Webm", "\x1A\x45\xDF\xA3\x01", "video/webm"},
      {"Rar", "Rar \x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
      {"RarWithBangIsNot", "Rar!\x1A\x07\x00"s, "application/octet-stream"},
      {"Zip", "PK\x03\x04\x14\0"s, "application/zip"},
      {"Gzip", "\x1F\x8B\x08\0"s, "application/x-gzip"},
      {"Wasm", "\0asm\1\0\0\0"s, "application/wasm"},
      {"Mp4MajorBrand", Mp4(24, 24, 8), "video/mp4"},
      {"Mp4CompatibleBrand", Mp4(32, 40, 28), "video/mp4"},
      {"Mp4BrandOnlyAsMinorVersionIsNot", Mp4(24, 24, 12), "application/octet-stream"},
      {"Mp4BrandPastBoxIsNot", Mp4(24, 40, 24), "application/octet-stream"},
      {"Mp4BoxLargerThanDataIsNot", Mp4(44, 40, 8), "application/octet-stream"},
      {"Mp4BoxSizeNotMultipleOfFourIsNot", Mp4(23, 24, 8), "application/octet-stream"},
      {"PlainText", "hi there", "text/plain; charset=utf-8"},
      {"TextWithEscapeAndFormFeed", "a\x1B[0m\f", "text/plain; charset=utf-8"},
      {"EmptyBody", "", "text/plain; charset=utf-8"},
      {"ZeroByte", "ab\0"s, "application/octet-stream"},
      {"ByteOne", "\x01", "application/octet-stream"},
      {"BinaryByteAt511", std::string(511, 'a') + '\x01', "application/octet-stream"},
      {"BinaryByteAt512IsNotExamined", std::string(512, 'a') + '\x01',
       "text/plain; charset=utf-8"},
      {"HtmlAfterLongWhiteSpaceIsBeyond512", std::string(512, ' ') + "<html>",
       "text/plain; charset=utf-8"},
  };
  // gtest needs every name to be unique and made only of letters, digits and underscores, so new
  // rows must keep to that.
  return cases;
}

class SniffTest : public testing::TestWithParam<Case> {};

TEST_P(SniffTest, ChoosesType) {
  const std::string& body = GetParam().body;
  // The vector holds no terminating null, so the view ends exactly at the body's last byte and
  // nothing past it belongs to the sample.
  std::vector<char> buffer(body.begin(), body.end());  // exactly sized
  EXPECT_EQ(SniffContentType(std::string_view(buffer.data(), buffer.size())), GetParam().type);
}

// The lambda names each instance after its Case, so a failure reads as, for example,
// SniffTest/SniffTest.ChoosesType/Mp4BrandPastBoxIsNot.
INSTANTIATE_TEST_SUITE_P(SniffTest, SniffTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pergola::http
