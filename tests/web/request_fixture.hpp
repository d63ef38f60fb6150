#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.hpp"

namespace pergola::web::testing {

// An HTTP/1.1 request as the server's parser hands it over, for an origin-form `target` without
// percent escapes; `fields` are added in order (names canonicalised by the map).
inline http::Request MakeRequest(std::string_view method, std::string_view target,
                                 std::vector<std::pair<std::string, std::string>> fields = {}) {
  http::Request request;
  request.method = std::string(method);
  request.target = std::string(target);
  std::size_t query = target.find('?');
  request.path = std::string(target.substr(0, query));
  if (query != std::string_view::npos) request.raw_query = std::string(target.substr(query + 1));
  request.protocol = "HTTP/1.1";
  request.host = "example";
  request.remote_address = "192.0.2.1:40000";
  for (auto& [name, value] : fields) request.headers.Add(name, std::move(value));
  return request;
}

}  // namespace pergola::web::testing
