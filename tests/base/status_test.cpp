/*
 * Checks that Status keeps its kind and message and that Result carries them unchanged.
 */
#include "base/status.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pergola::base {
namespace {

// A failed Status converts into a Result<int> holding that error, and success yields the value 7.
Result<int> Parsed(Status status) {
  if (!status.ok()) return status;
  return 7;
}

TEST(StatusTest, ErrorKeepsItsKindAndMessage) {
  EXPECT_EQ(Status().kind(), ErrorKind::kNone);
  EXPECT_EQ(Status::Error("bad").kind(), ErrorKind::kOther);
  // Asking for an error of kind kNone still gives kOther, so an error is never mistaken for
  // success.
  EXPECT_EQ(Status::Error(ErrorKind::kNone, "bad").kind(), ErrorKind::kOther);
  Status missing = Status::Error(ErrorKind::kNotFound, "open a.tpl: No such file or directory");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "open a.tpl: No such file or directory");

  Result<int> failed = Parsed(missing);
  EXPECT_EQ(failed.kind(), ErrorKind::kNotFound);
  EXPECT_EQ(failed.status().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(failed.message(), missing.message());
  EXPECT_EQ(Parsed(Status()).kind(), ErrorKind::kNone);
}

}  // namespace
}  // namespace pergola::base
