/*
 * Tests the MIME type table: a platform types file installed under a fixed list, lookup by
 * extension, adding rows to a standalone MimeTypeTable, and taking the extension from a file path.
 * Text types get a UTF-8 charset parameter when they have none.
 */
#include "http/mime_types.hpp"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

TEST(MimeTypesTest, InstalledTableHoldsTheFixedRowsWithCharsetForText) {
  // A path that does not exist leaves only the fixed rows installed.
  InstallMimeTypes("/nonexistent/mime.types");
  struct Row {
    const char* extension;
    const char* type;
  };
  const Row rows[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "application/javascript"},
      {".json", "application/json"},
      {".xml", "text/xml; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".gz", "application/x-compressed"},
      {".mp3", "audio/mpeg3"},
      {".mp4", "video/mp4"},
      {".map", "application/x-navimap"},
      {".exe", "application/octet-stream"},
      {".CSS", "text/css; charset=utf-8"},
      {".Html", "text/html; charset=utf-8"},
      {".nosuchext", ""},
      {"", ""},
  };
  // Lookup ignores the letter case of the extension, and an unknown or empty extension gives an
  // empty string.
  for (const Row& row : rows) EXPECT_EQ(TypeByExtension(row.extension), row.type) << row.extension;
}

TEST(MimeTypesTest, PlatformFileFillsGapsAndTheFixedListWins) {
  std::string path = ::testing::TempDir() + "mime_types_test.types";
  // The temporary stream is flushed and closed at the end of this statement, before
  // InstallMimeTypes reads the file.
  std::ofstream(path) << "# comment line\n"
                         "text/x-own\town  own2 # trailing comment\n"
                         "application/x-other css\n"
                         "not-a-type bad\n";
  InstallMimeTypes(path);
  EXPECT_EQ(TypeByExtension(".own"), "text/x-own; charset=utf-8");
  EXPECT_EQ(TypeByExtension(".own2"), "text/x-own; charset=utf-8");
  // The file's css line does not replace the fixed row.
  EXPECT_EQ(TypeByExtension(".css"), "text/css; charset=utf-8");
  EXPECT_EQ(TypeByExtension(".bad"), "");
  std::remove(path.c_str());
  InstallMimeTypes("/nonexistent/mime.types");
  // Installing again replaces the whole table, so the types read from the earlier file are gone.
  EXPECT_EQ(TypeByExtension(".own"), "");
}

TEST(MimeTypesTest, AddKeepsAnExplicitCharsetAndRefusesInvalidTypes) {
  MimeTypeTable table;
  EXPECT_TRUE(table.Add(".a", "text/plain; charset=latin1"));
  EXPECT_TRUE(table.Add(".b", "text/plain;format=\"flowed\""));
  EXPECT_EQ(table.Find(".a"), "text/plain; charset=latin1");
  EXPECT_EQ(table.Find(".b"), "text/plain;format=\"flowed\"; charset=utf-8");
  for (const char* bad : {"", "text", "text/", "/plain", "te xt/plain", "text/plain;", "a/b; c",
                          "a/b; c=", "a/b; c=\"open"}) {
    EXPECT_FALSE(table.Add(".c", bad)) << bad;
  }
  // An extension without its leading dot is refused, and refused rows leave size at the two
  // accepted ones.
  EXPECT_FALSE(table.Add("c", "text/plain"));
  EXPECT_EQ(table.size(), 2u);
}

TEST(MimeTypesTest, FileExtensionIsTakenFromTheLastElement) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"static/css/site.css", ".css"},
      {"NOTES.CSS", ".CSS"},
      {"a.tar.gz", ".gz"},
      {"static.d/README", ""},
      {"dir/.hidden", ".hidden"},
      {"trailing.", "."},
      {"", ""},
  };
  // The extension runs from the last dot onward in the last path element, in its own letter case.
  // A dot only in a directory name gives no extension.
  for (const Case& c : cases) EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace pergola::http
