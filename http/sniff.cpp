#include "http/sniff.hpp"

namespace pergola::http {

std::string_view SniffContentType(std::string_view) { return "application/octet-stream"; }

}  // namespace pergola::http
