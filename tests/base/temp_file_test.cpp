/*
 * Creates temporary files under a TMPDIR set per test and checks their permissions, naming,
 * unlinking and errors.
 */
#include "base/temp_file.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace pergola::base {
namespace {

// Sets TMPDIR to a fresh folder and lists what is left in it.
using TempFileTest = test_support::TempFolderTest;

TEST_F(TempFileTest, AnUnlinkedFileIsPrivateAndLeavesNoName) {
  Result<FileDescriptor> file = OpenUnlinkedTempFile("body-");
  ASSERT_TRUE(file.ok()) << file.message();
  EXPECT_TRUE(Files().empty());
  struct stat info {};
  ASSERT_EQ(::fstat(file->get(), &info), 0);
  // A link count of 0, together with the empty folder, shows the file has no name left.
  EXPECT_EQ(info.st_nlink, 0u);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(::write(file->get(), "abc", 3), 3);
  char back[3];
  // write moved the file offset to 3, so pread at offset 0 reads the bytes back without seeking.
  EXPECT_EQ(::pread(file->get(), back, 3, 0), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
}

TEST_F(TempFileTest, ANamedFileIsPrivateAndNamedByItsPrefix) {
  Result<NamedTempFile> file = CreateTempFile("multipart-");
  ASSERT_TRUE(file.ok()) << file.message();
  // rfind from position 0 returning 0 is a prefix test: the path starts with the folder plus the
  // prefix.
  EXPECT_EQ(file->path.rfind(folder_ + "/multipart-", 0), 0u) << file->path;
  ASSERT_EQ(Files().size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(file->path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::unlink(file->path.c_str());
}

TEST_F(TempFileTest, AMissingFolderIsNamedInTheError) {
  std::string missing = folder_ + "/missing";
  ::setenv("TMPDIR", missing.c_str(), 1);
  EXPECT_EQ(TempFolder(), missing);
  Result<NamedTempFile> named = CreateTempFile("multipart-");
  EXPECT_EQ(named.kind(), ErrorKind::kNotFound);
  // The error names the folder rather than a file name, and it keeps kNotFound.
  EXPECT_EQ(named.message(),
            "creating a temporary file in " + missing + ": No such file or directory");
  EXPECT_FALSE(OpenUnlinkedTempFile("body-").ok());
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR falls back to /tmp.
  EXPECT_EQ(TempFolder(), "/tmp");
}

}  // namespace
}  // namespace pergola::base
