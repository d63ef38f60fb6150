#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::logs::testing {

// A temporary file standing in for standard output or standard error: hand fd() to the code
// under test, then read back what it wrote.
class CapturedFd {
 public:
  CapturedFd() : file_(std::tmpfile()) {}
  ~CapturedFd() { std::fclose(file_); }
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;

  int fd() const { return fileno(file_); }

  std::string Text() const {
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    ssize_t got;
    while ((got = ::pread(fd(), chunk, sizeof chunk, offset)) > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      offset += got;
    }
    return text;
  }

  // The entries written, each without its 24-byte time stamp, whose shape
  // ("dddd/dd/dd dd:dd:dd.ddd ") is checked on the way, and without its final line end. A line
  // that starts with no time stamp continues the entry before it (a message of several lines).
  std::vector<std::string> Lines() const {
    std::vector<std::string> entries;
    std::string text = Text();
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (HasTimeStamp(line)) {
        entries.push_back(line.substr(24));
      } else if (!entries.empty()) {
        entries.back() += "\n" + line;
      } else {
        ADD_FAILURE() << "no time stamp: " << line;
      }
      start = end + 1;
    }
    return entries;
  }

  static bool HasTimeStamp(const std::string& line) {
    const std::string shape = "dddd/dd/dd dd:dd:dd.ddd ";
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      bool digit = line[i] >= '0' && line[i] <= '9';
      if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
  }

 private:
  std::FILE* file_;
};

}  // namespace pergola::logs::testing
