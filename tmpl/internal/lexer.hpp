#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.hpp"

namespace pergola::tmpl::internal {

struct Token {
  enum class Kind {
    kText,        // literal text between actions, already trimmed
    kLeftDelim,
    kRightDelim,
    kIdentifier,  // keyword, function name, true, false, nil
    kField,       // .Name (text without the dot)
    kDot,         // .
    kVariable,    // $ or $name (text with the dollar)
    kString,      // "..." (text with the quotes, escapes not yet decoded)
    kRawString,   // `...` (text with the quotes)
    kNumber,
    kPipe,
    kLeftParen,
    kRightParen,
    kDeclare,     // :=
    kAssign,      // =
    kComma,
    kEnd,         // end of the input
  };
  Kind kind;
  std::string_view text;  // points into the lexed input
  int line;
  bool spaced;            // white space stands right before it (separates operands)
};

// Cuts a template text into tokens. Trim markers ("{{- " and " -}}") are applied to the text
// tokens beside them and comments are dropped. On an error (unclosed action or comment,
// unterminated string, stray character) the
// error text is "<file>:<line>: <what went wrong>". The tokens point into `input`.
base::Result<std::vector<Token>> Lex(std::string_view file, std::string_view input,
                                     std::string_view left_delim, std::string_view right_delim);

}  // namespace pergola::tmpl::internal
