#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "http/body_reader.hpp"

namespace pergola::web::testing {

// A request body over a string: delivers at most `piece` bytes per read, and fails (-1, then
// always -1) once `fail_at` bytes have been delivered, as a client that goes away would.
class StringBodyReader : public http::BodyReader {
 public:
  explicit StringBodyReader(std::string data,
                            std::size_t piece = std::numeric_limits<std::size_t>::max(),
                            std::int64_t fail_at = -1)
      : data_(std::move(data)), piece_(piece), fail_at_(fail_at) {}

  std::int64_t Read(char* dest, std::size_t size) override {
    if (fail_at_ >= 0 && static_cast<std::int64_t>(pos_) >= fail_at_) return -1;
    std::size_t n = std::min({size, piece_, data_.size() - pos_});
    if (fail_at_ >= 0) n = std::min(n, static_cast<std::size_t>(fail_at_) - pos_);
    std::memcpy(dest, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::int64_t>(n);
  }

  // How many bytes the reader has handed out.
  std::size_t consumed() const { return pos_; }

 private:
  std::string data_;
  std::size_t piece_;
  std::int64_t fail_at_;
  std::size_t pos_ = 0;
};

}  // namespace pergola::web::testing
