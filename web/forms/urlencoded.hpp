#pragma once

#include <string>
#include <string_view>

#include "web/forms/form_values.hpp"

namespace pergola::web {

// Incremental parser of url-encoded text (a query string, an
// application/x-www-form-urlencoded body), fed in pieces of any size: splitting the text
// anywhere gives the same values.
//
// The text is cut at every "&" and every ";", and empty pieces are skipped. A piece is split at
// its first "=" into name and value (no "=": an empty value). In both, "+" becomes a blank and
// "%" with two hexadecimal digits becomes that byte; no character set is assumed. A piece with
// a "%" not followed by two hexadecimal digits is dropped; the others still count. Values are
// appended to `out` in text order as their pieces end.
//
// Not thread-safe; `out` must outlive the parser.
class UrlEncodedParser {
 public:
  explicit UrlEncodedParser(FormValues& out) : out_(out) {}

  // Parses the next bytes of the text.
  void Feed(std::string_view text);
  // Ends the text: the last piece is added. Feed must not be called afterwards.
  void Finish();

  // True when at least one piece was dropped for a malformed escape.
  bool saw_malformed() const { return saw_malformed_; }

 private:
  void Take(char c);
  void EndPiece();

  FormValues& out_;
  std::string name_;
  std::string value_;
  bool in_value_ = false;
  bool piece_started_ = false;
  bool piece_bad_ = false;
  int escape_digits_ = -1;  // -1: no escape open; else hex digits of it seen so far
  int escape_value_ = 0;
  bool saw_malformed_ = false;
};

// Parses a whole url-encoded text into `out`. Returns false when a piece was dropped for a
// malformed escape. Thread-safe for distinct `out`.
bool ParseUrlEncoded(std::string_view text, FormValues& out);

}  // namespace pergola::web
