#pragma once

#include <string>
#include <string_view>

#include "base/status.hpp"
#include "tmpl/internal/context.hpp"

namespace pergola::tmpl::internal {

// Follows the HTML context through a piece of template text that starts in `context`. Appends
// the text as it is to be written to `out` (HTML comments in HTML text are dropped) and returns
// the context at its end, or an error text (without location) when the text continues something
// an action has split, such as an attribute name.
base::Result<Context> Transition(Context context, std::string_view text, std::string& out);

// Decodes the character references of an attribute value (&quot; &#34; &#x22; and the named
// references of ASCII punctuation), so that its JavaScript, CSS or URL content can be followed.
std::string DecodeEntities(std::string_view text);

}  // namespace pergola::tmpl::internal
