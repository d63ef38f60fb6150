#pragma once

#include <string>
#include <string_view>

namespace pergola::tmpl {

// Appends `text` with & < > " ' as character references and NUL as U+FFFD: safe as element
// content and inside a quoted attribute value. The same escaping that templates apply there, for
// pages that other code builds by hand.
void EscapeHtml(std::string_view text, std::string& out);

}  // namespace pergola::tmpl
