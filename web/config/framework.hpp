#pragma once

#include <string_view>

// The framework's own name and version: what the error pages, the development error page and
// the default "ServerName" show, and what the default session and forgery-token names start with.
namespace pergola::web {

inline constexpr std::string_view kFrameworkName = "Pergola";
inline constexpr std::string_view kFrameworkVersion = "0.1.0";

}  // namespace pergola::web
