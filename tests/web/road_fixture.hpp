#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/output_date_cache.hpp"
#include "http/response_writer.hpp"
#include "logs/logger.hpp"
#include "tests/web/request_fixture.hpp"
#include "tests/web/string_body_reader.hpp"
#include "web/config/settings.hpp"
#include "web/road/road.hpp"

namespace pergola::web::testing {

// Keeps the lines a logger writes: the level tag (empty for a raw line) and the message text.
class CapturedLines : public logs::Output {
 public:
  struct Line {
    std::string tag;
    std::string text;
  };

  base::Status Write(const logs::LogLine& line) override {
    std::lock_guard lock(mutex_);
    std::string_view body = line.body;
    if (!body.empty() && body.front() == ' ') body.remove_prefix(1);
    lines_.push_back(
        {line.has_tag ? std::string(logs::LevelTag(line.level)) : "", std::string(body)});
    return {};
  }

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// An answer as it went out on the wire.
struct WireAnswer {
  std::string wire;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // in wire order
  std::string body;

  // The value of the first field named `name`; "<absent>" when there is none.
  std::string Field(std::string_view name) const {
    for (const auto& [field, value] : fields) {
      if (field == name) return value;
    }
    return "<absent>";
  }
};

inline WireAnswer ParseWire(std::string wire) {
  WireAnswer answer;
  answer.wire = wire;
  std::size_t end = wire.find("\r\n\r\n");
  EXPECT_NE(end, std::string::npos) << wire;
  if (end == std::string::npos) return answer;
  std::string_view head(wire.data(), end);
  answer.body = wire.substr(end + 4);
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  if (status_line.size() >= 12) answer.status = std::stoi(std::string(status_line.substr(9, 3)));
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::size_t colon = line.find(": ");
    answer.fields.emplace_back(std::string(line.substr(0, colon)),
                               std::string(line.substr(colon + 2)));
  }
  return answer;
}

// Runs `road` for `request` the way the server does, with a real response writer, and returns
// the bytes it would send. Lines of the server error log go to `server_errors` when given.
inline WireAnswer ServeOnce(server::Handler& road, const http::Request& request,
                            std::string body = {},
                            std::vector<std::string>* server_errors = nullptr) {
  http::DateCache dates;
  http::ErrorLog error_log = [server_errors](std::string_view line) {
    if (server_errors != nullptr) server_errors->emplace_back(line);
  };
  http::ResponseWriter writer(dates, error_log);
  writer.Reset(request, nullptr);
  StringBodyReader reader(std::move(body));
  road.Serve(request, writer, reader);
  writer.Finish();
  std::string wire;
  writer.output().ForEachPiece([&](std::string_view piece) { wire += piece; });
  return ParseWire(std::move(wire));
}

}  // namespace pergola::web::testing
