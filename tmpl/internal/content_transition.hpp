#pragma once

#include <cstddef>
#include <string_view>

#include "base/status.hpp"
#include "tmpl/internal/context.hpp"

namespace pergola::tmpl::internal {

// One step of the context machine inside JavaScript, CSS, URL, srcset or plain attribute
// content (element ends and attribute quotes are found by the caller). Consumes at least one
// byte of a non-empty `text`, sets `used` and updates `context`; an error when a "/" in
// JavaScript could start either a division or a regular expression.
base::Status StepContent(Context& context, std::string_view text, std::size_t& used);

}  // namespace pergola::tmpl::internal
