#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "tmpl/value.hpp"

namespace pergola::tmpl::internal {

// Appends the printed form of a value: null prints nothing, booleans "true"/"false", numbers in
// their shortest exact decimal form, strings and SafeHtml as they are, lists as "[a b]" and maps
// as "map[k:v]" in key order.
void AppendText(std::string& out, const Value& value);
std::string ToText(const Value& value);

// The `print` function: the operands' printed forms, with a blank between two operands when
// neither of them is a string.
std::string Print(std::span<const Value> args);

// The `printf` function: verbs %v %s %d %f %e %g %x %X %q %t %c and %%, with the flags "-+ 0",
// a width and a precision. An error for a bad verb, a verb that does not fit its operand, or a
// count of operands that does not match the verbs.
base::Result<std::string> Printf(std::string_view format, std::span<const Value> args);

}  // namespace pergola::tmpl::internal
