#include "http/url.hpp"

namespace pergola::http {

std::optional<std::string> PercentDecode(std::string_view, bool) { return std::nullopt; }
std::string CleanPath(std::string_view) { return "."; }
std::optional<TargetParts> SplitRequestTarget(std::string_view, bool) { return std::nullopt; }
bool IsValidHostPort(std::string_view) { return false; }

}  // namespace pergola::http
