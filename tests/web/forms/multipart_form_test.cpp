/*
 * Tests MultipartBoundary and ReadMultipartForm. Bodies are built from parts with the boundary "B"
 * and read through StringBodyReader or a generated reader. The tests check which parts become
 * values or files, which files stay in memory and which spill to temporary files in the fixture's
 * folder, and the value budget. They also check that every failure leaves no files behind.
 * Temporary files are expected to vanish once the returned form goes out of scope.
 */
#include "web/forms/multipart_form.hpp"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"
#include "tests/web/string_body_reader.hpp"

namespace pergola::web {
namespace {

using testing::StringBodyReader;

// The field must be exactly multipart/form-data, every parameter must parse, and a non-empty
// boundary must be present. Quoted and continued boundaries are unwrapped, so "ab" and "cd" join
// to "abcd".
TEST(MultipartBoundaryTest, NeedsWholeFormDataTypeWithBoundary) {
  struct Row {
    std::string field;
    std::string want;  // the boundary, or "error"
  };
  const Row rows[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data; charset=x; Boundary=\"a b:c\"", "a b:c"},
      {"multipart/form-data; boundary*0=ab; boundary*1=cd", "abcd"},
      {"multipart/form-data", "error"},
      {"multipart/form-data; boundary=\"\"", "error"},
      {"multipart/form-data; boundary=a; boundary=b", "error"},
      {"multipart/form-data; boundary=a; junk", "error"},
      {"multipart/mixed; boundary=a", "error"},
      {"text/plain; x=multipart/form-data; boundary=a", "error"},
  };
  for (const Row& row : rows) {
    auto boundary = MultipartBoundary(row.field);
    EXPECT_EQ(boundary.ok() ? *boundary : "error", row.want) << row.field;
  }
}

// A part of a body with the boundary "B".
std::string Part(std::string_view headers, std::string_view body) {
  // The header text passed in ends with its own CRLF, so the extra CRLF here makes the blank line
  // that ends the header block. The CRLF after the body belongs to the next delimiter, not to the
  // body.
  return "--B\r\n" + std::string(headers) + "\r\n" + std::string(body) + "\r\n";
}

std::string ValuePart(std::string_view name, std::string_view body) {
  return Part("Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n", body);
}

std::string FilePart(std::string_view name, std::string_view filename, std::string_view body) {
  return Part("Content-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" +
                  std::string(filename) + "\"\r\nContent-Type: text/plain\r\n",
              body);
}

// The closing delimiter, which ends the form.
const std::string kClose = "--B--\r\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class ReadMultipartFormTest : public test_support::TempFolderTest {};

// A part with filename="" still counts as a value, and only a part with a non-empty filename
// becomes a file. Parts with an empty name, a disposition other than form-data, a disposition that
// fails to parse, or no disposition are dropped without failing the form. The name*= value is
// decoded, and the quoted-printable body has its escapes and soft line break removed.
TEST_F(ReadMultipartFormTest, CountsFormDataPartsWithNames) {
  std::string body = "ignored preamble\r\n" + ValuePart("data", "A\r\nline two") +
                     Part("Content-Disposition: Form-Data; name*=utf-8''%C3%A9\r\n", "e-acute") +
                     Part(
                         "Content-Disposition: form-data; name=qp\r\n"
                         "Content-Transfer-Encoding: Quoted-Printable\r\n",
                         "caf=C3=A9 =\r\nsoft") +
                     Part("Content-Disposition: form-data; name=data; filename=\"\"\r\n", "B") +
                     FilePart("upload", "a.txt", "file bytes") +
                     Part("Content-Disposition: form-data; name=\"\"\r\n", "no name") +
                     Part("Content-Disposition: attachment; name=x\r\n", "not form-data") +
                     Part("Content-Disposition: form-data; name=x; name=y\r\n", "does not parse") +
                     Part("Content-Type: text/plain\r\n", "no disposition") + kClose;
  // The same body read a byte, seven bytes and a mebibyte at a time must give the same form.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    StringBodyReader reader(body, piece);
    auto form = ReadMultipartForm(reader, "B", 1 << 20);
    ASSERT_TRUE(form.ok()) << form.message();
    using Pair = FormValues::Pair;
    EXPECT_THAT(form->values,
                ::testing::ElementsAre(Pair{"data", "A\r\nline two"}, Pair{"\xC3\xA9", "e-acute"},
                                       Pair{"qp", "caf\xC3\xA9 soft"}, Pair{"data", "B"}));
    ASSERT_EQ(form->files.size(), 1u);
    const FormFile& file = form->files[0];
    EXPECT_EQ(file.field_name, "upload");
    EXPECT_EQ(file.filename, "a.txt");
    EXPECT_EQ(file.header.Get("Content-Type"), "text/plain");
    EXPECT_TRUE(file.in_memory());
    EXPECT_EQ(file.content, "file bytes");
    EXPECT_EQ(file.size, 10);
  }
  // With every file held in memory, nothing is written to the folder.
  EXPECT_TRUE(Files().empty());
}

TEST_F(ReadMultipartFormTest, FilesBeyondMemoryGoToPrivateTemporaryFiles) {
  // 10 bytes of memory: the first file fits exactly, an empty one still does, then none.
  std::string body = FilePart("f", "fits", "0123456789") + FilePart("f", "empty", "") +
                     FilePart("f", "no room left", "x") + FilePart("f", "big", "abcdefghijk") +
                     kClose;
  {
    // Three-byte pieces make each part's content arrive across many reads.
    StringBodyReader reader(body, 3);
    auto form = ReadMultipartForm(reader, "B", 10);
    ASSERT_TRUE(form.ok()) << form.message();
    ASSERT_EQ(form->files.size(), 4u);
    EXPECT_TRUE(form->files[0].in_memory());
    EXPECT_EQ(form->files[0].content, "0123456789");
    EXPECT_TRUE(form->files[1].in_memory());
    for (int i : {2, 3}) {
      const FormFile& file = form->files[i];
      ASSERT_FALSE(file.in_memory()) << i;
      // Spilled files are named with the prefix "multipart-" inside the fixture's folder.
      EXPECT_EQ(file.spool.path().rfind(folder_ + "/multipart-", 0), 0u) << file.spool.path();
      struct stat info {};
      ASSERT_EQ(::stat(file.spool.path().c_str(), &info), 0);
      // Only the owner may read or write a spilled file.
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      std::string want = i == 2 ? "x" : "abcdefghijk";
      EXPECT_EQ(ReadFile(file.spool.path()), want);
      EXPECT_EQ(file.size, static_cast<std::int64_t>(want.size()));
    }
    // The two spilled files exist while the form is alive; after this scope ends, the check below
    // finds none.
    EXPECT_EQ(Files().size(), 2u);
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(ReadMultipartFormTest, ValueBudgetIsMaxMemoryPlusAllowanceExactly) {
  const std::int64_t max_memory = 100;
  // With max_memory 100 the budget is 100 plus kMultipartValueAllowance bytes. A value of exactly
  // that size passes, and one byte more fails.
  const std::size_t budget = max_memory + kMultipartValueAllowance;
  struct Row {
    std::string body;
    bool ok;
  };
  // A file part held in memory is charged too.
  const std::string file = FilePart("f", "f", std::string(max_memory, 'f'));
  // A 100-byte file kept in memory takes from the same budget, leaving budget minus 100 for
  // values. The last row puts the value first and still fails, so the charge counts in either
  // order.
  const Row rows[] = {
      {ValuePart("v", std::string(budget, 'v')) + kClose, true},
      {ValuePart("v", std::string(budget + 1, 'v')) + kClose, false},
      {file + ValuePart("v", std::string(budget - max_memory, 'v')) + kClose, true},
      {file + ValuePart("v", std::string(budget - max_memory + 1, 'v')) + kClose, false},
      {ValuePart("v", std::string(budget - max_memory + 1, 'v')) + file + kClose, false},
  };
  for (const Row& row : rows) {
    StringBodyReader reader(row.body, 64 * 1024);
    auto form = ReadMultipartForm(reader, "B", max_memory);
    EXPECT_EQ(form.ok(), row.ok) << row.body.size();
  }
}

// With max_memory 0, the 5000-byte file spills to disk before each fault happens. The form must
// fail and take its spilled file with it.
TEST_F(ReadMultipartFormTest, AnyFaultKeepsNothingAndRemovesTemporaryFiles) {
  const std::string spilled = FilePart("f", "big", std::string(5000, 'x'));
  const std::string good = ValuePart("v", "1") + spilled + ValuePart("w", "2");
  struct Row {
    const char* label;
    std::string body;
    std::int64_t fail_at;
  };
  const Row rows[] = {
      {"cut short", good, -1},
      {"cut inside delimiter", good + "--", -1},
      {"client went away", good + kClose, static_cast<std::int64_t>(good.size()) - 10},
      {"malformed part", good + Part("bad header\r\n", "") + kClose, -1},
      {"over budget",
       good + ValuePart("v", std::string(kMultipartValueAllowance + 1, 'v')) + kClose, -1},
      {"bad escape",
       good +
           Part("Content-Disposition: form-data; name=q\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n",
                "=zz") +
           kClose,
       -1},
  };
  for (const Row& row : rows) {
    StringBodyReader reader(row.body, 1000, row.fail_at);
    auto form = ReadMultipartForm(reader, "B", 0);
    EXPECT_FALSE(form.ok()) << row.label;
    EXPECT_TRUE(Files().empty()) << row.label;
  }
}

TEST_F(ReadMultipartFormTest, UnwritableTemporaryFolderIsAFault) {
  ::setenv("TMPDIR", (folder_ + "/missing").c_str(), 1);
  StringBodyReader reader(ValuePart("v", "1") + FilePart("f", "f", "x") + kClose);
  EXPECT_FALSE(ReadMultipartForm(reader, "B", 0).ok());
}

// 100 MiB from a generator, never held as one string, with a file part of nearly all of it.
class GeneratedBody : public http::BodyReader {
 public:
  GeneratedBody(std::string head, std::int64_t filler, std::string tail)
      : head_(std::move(head)), filler_(filler), tail_(std::move(tail)) {}

  // Fills dest in order from the head, the filler and the tail until size bytes are written or all
  // three are used up. Head and tail bytes are copied one at a time, while the filler is written
  // in one memset per call. A call made after everything is used up returns 0.
  std::int64_t Read(char* dest, std::size_t size) override {
    std::size_t n = 0;
    while (n < size) {
      if (pos_ < head_.size()) {
        dest[n++] = head_[pos_++];
      } else if (filler_ > 0) {
        std::size_t take = std::min<std::size_t>(size - n, filler_);
        std::memset(dest + n, 'z', take);
        n += take;
        filler_ -= static_cast<std::int64_t>(take);
      } else if (tail_pos_ < tail_.size()) {
        dest[n++] = tail_[tail_pos_++];
      } else {
        break;
      }
    }
    return static_cast<std::int64_t>(n);
  }

 private:
  std::string head_;
  // Filler bytes still to be produced, counted down as they are written.
  std::int64_t filler_;
  std::string tail_;
  std::size_t pos_ = 0;
  std::size_t tail_pos_ = 0;
};

// A 100 MiB file with only 1 MiB of memory goes to disk. Its size still counts every byte, and the
// value part after it is read as usual.
TEST_F(ReadMultipartFormTest, LargeFilePartStreamsToDisk) {
  const std::int64_t size = 100 << 20;
  GeneratedBody body("--B\r\nContent-Disposition: form-data; name=f; filename=big\r\n\r\n", size,
                     "\r\n" + ValuePart("v", "after") + kClose);
  auto form = ReadMultipartForm(body, "B", 1 << 20);
  ASSERT_TRUE(form.ok()) << form.message();
  ASSERT_EQ(form->files.size(), 1u);
  EXPECT_FALSE(form->files[0].in_memory());
  EXPECT_TRUE(form->files[0].content.empty());
  EXPECT_EQ(form->files[0].size, size);
  EXPECT_EQ(form->values.First("v"), "after");
}

}  // namespace
}  // namespace pergola::web
