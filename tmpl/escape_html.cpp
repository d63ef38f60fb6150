#include "tmpl/escape_html.hpp"

#include "tmpl/internal/escape.hpp"

namespace pergola::tmpl {

// Forwards the text and output buffer unchanged to internal::EscapeHtml, which does the escaping.
void EscapeHtml(std::string_view text, std::string& out) { internal::EscapeHtml(text, out); }

}  // namespace pergola::tmpl
