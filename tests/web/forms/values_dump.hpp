#pragma once

#include <string>
#include <string_view>

#include "web/forms/form_values.hpp"

namespace pergola::web::testing {

// The values of `name`, bracketed and joined: "[A][B]"; "-" when there is none.
inline std::string Dump(const FormValues& values, std::string_view name) {
  std::string out;
  for (const FormValues::Pair& pair : values) {
    if (pair.name == name) out += "[" + std::string(pair.value) + "]";
  }
  return out.empty() ? "-" : out;
}

}  // namespace pergola::web::testing
