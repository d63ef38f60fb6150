/*
 * Exercises ReadWholeFile and OpenForReading on files in a fresh temporary folder: full content,
 * file identity, error kinds and messages, and FIFOs.
 */
#include "base/file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace pergola::base {
namespace {

namespace fs = std::filesystem;

class ReadWholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills the trailing XXXXXX in place, so pattern becomes the created folder's path;
    // TearDown removes it with everything inside.
    std::string pattern = (fs::temp_directory_path() / "file-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& content) const {
    std::string path = (folder_ / name).string();
    // The temporary ofstream is flushed and closed at the end of this statement, before the path
    // is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path folder_;
};

TEST_F(ReadWholeFileTest, ReadsEveryByteAndTellsWhichFileItWas) {
  // Longer than one read, with a NUL inside.
  std::string content = std::string(100 * 1024, 'a') + '\0' + "end";
  std::string path = Write("a.conf", content);
  // The relative target resolves against the link's own folder.
  fs::create_symlink("a.conf", folder_ / "link.conf");
  Write("b.conf", content);

  Result<FileContent> read = ReadWholeFile(path);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->text, content);
  Result<FileContent> through_link = ReadWholeFile((folder_ / "link.conf").string());
  Result<FileContent> other = ReadWholeFile((folder_ / "b.conf").string());
  ASSERT_TRUE(through_link.ok() && other.ok());
  // The id follows the file itself: the same through a link, and different for another file with
  // equal content.
  EXPECT_EQ(through_link->id, read->id);
  EXPECT_FALSE(other->id == read->id);
  EXPECT_EQ(ReadWholeFile(Write("empty.conf", ""))->text, "");
}

TEST_F(ReadWholeFileTest, FailuresNameTheStepThePathAndTheKind) {
  std::string file = Write("plain.conf", "x");
  struct Case {
    std::string path;
    ErrorKind kind;
    std::string message;
  };
  const std::string missing = (folder_ / "missing.conf").string();
  const std::string below_a_file = file + "/x.conf";
  const std::string folder = folder_.string();
  for (const Case& c : {
           // A missing file is kNotFound. A path below a regular file fails at open with ENOTDIR
           // (kUnopenable). A folder opens but fails at read (kUnreadable).
           Case{missing, ErrorKind::kNotFound, "open " + missing + ": No such file or directory"},
           Case{below_a_file, ErrorKind::kUnopenable, "open " + below_a_file + ": Not a directory"},
           Case{folder, ErrorKind::kUnreadable, "read " + folder + ": Is a directory"},
       }) {
    Result<FileContent> read = ReadWholeFile(c.path);
    EXPECT_EQ(read.kind(), c.kind) << c.path;
    EXPECT_EQ(read.message(), c.message);
  }
}

TEST_F(ReadWholeFileTest, ANonBlockingReadOfAFifoWithoutWriterIsEmpty) {
  std::string fifo = (folder_ / "fifo.tpl").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // nonblocking keeps the open of a FIFO with no writer from hanging, and the read then returns
  // nothing.
  Result<FileContent> read = ReadWholeFile(fifo, {.nonblocking = true});
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->text, "");
}

TEST(OpenForReadingTest, ErrorsAreTheErrnoTextAlone) {
  Result<FileDescriptor> opened = OpenForReading("/nonexistent-folder/a.txt", O_NONBLOCK);
  EXPECT_EQ(opened.kind(), ErrorKind::kNotFound);
  // Unlike ReadWholeFile, the message names no step and no path.
  EXPECT_EQ(opened.message(), "No such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "Permission denied");
}

}  // namespace
}  // namespace pergola::base
