#include "http/date.hpp"

namespace pergola::http {

void AppendHttpDate(std::time_t, std::string& out) { out.append("Thu, 01 Jan 1970 00:00:00 GMT"); }
std::optional<std::time_t> ParseHttpDate(std::string_view) { return std::nullopt; }

}  // namespace pergola::http
