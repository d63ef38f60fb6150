/*
 * Tests QuotedPrintableDecoder, which appends decoded bytes to a string across Feed calls and is
 * closed with Finish. Either call can report an error.
 */
#include "web/forms/quoted_printable.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pergola::web {
namespace {

// The decoded text, or "error".
std::string Decode(std::string_view in) {
  // A fresh decoder per input, since it carries state between calls.
  QuotedPrintableDecoder decoder;
  std::string out;
  if (!decoder.Feed(in, out).ok() || !decoder.Finish(out).ok()) return "error";
  return out;
}

TEST(QuotedPrintableTest, Decodes) {
  struct Row {
    std::string in;
    std::string want;
  };
  // "=" with two hex digits of either case gives a byte. "=" before blanks and a line end is a
  // soft break and is removed. Blanks before a line end are dropped, a bare CR is kept, and a
  // final "=" vanishes. A bad or short escape is an error.
  const Row rows[] = {
      {"caf=C3=A9 =3d=3D", "caf\xC3\xA9 =="},
      {"soft=\r\nbreak=  \r\nend=\nx", "softbreakendx"},
      {"pad  \t\r\nnext \nlast  ", "pad\r\nnext\nlast"},
      {"mid  blanks", "mid  blanks"},
      {"bare\rcr", "bare\rcr"},
      {"trailing=", "trailing"},
      {"=4", "error"},
      {"=G1", "error"},
      {"= x", "error"},
      {"=\rx", "error"},
  };
  for (const Row& row : rows) EXPECT_EQ(Decode(row.in), row.want) << row.in;
}

// Blanks followed by more text are kept, however long the run.
TEST(QuotedPrintableTest, LongBlankRunIsData) {
  std::string blanks(5000, ' ');
  EXPECT_EQ(Decode("a" + blanks + "b"), "a" + blanks + "b");
}

TEST(QuotedPrintableTest, SplitAnywhereGivesSameBytes) {
  const std::string in = "a =C3=A9  \r\nsoft =  \r\nx=3D\rq\n  end";
  const std::string want = Decode(in);
  // Every split point must give the same bytes as one whole feed.
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    QuotedPrintableDecoder decoder;
    std::string out;
    ASSERT_TRUE(decoder.Feed(in.substr(0, cut), out).ok());
    ASSERT_TRUE(decoder.Feed(in.substr(cut), out).ok());
    ASSERT_TRUE(decoder.Finish(out).ok());
    EXPECT_EQ(out, want) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace pergola::web
