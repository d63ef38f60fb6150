#pragma once

#include <cstddef>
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
  // Parses the last bytes of the text, if any, and ends it: the last piece is added. Neither
  // Feed nor Finish may be called afterwards. Handing the last bytes here rather than to Feed
  // lets their last piece be taken whole.
  void Finish(std::string_view tail = {});

  // True when at least one piece was dropped for a malformed escape.
  bool saw_malformed() const { return saw_malformed_; }

 private:
  // Parses `text`; with `last`, the text ends after it.
  void Parse(std::string_view text, bool last);
  // Adds a piece that lies whole in one text; `encoded` when it holds a "%" or a "+".
  void AddWhole(std::string_view piece, bool encoded);
  // Takes the bytes of a piece that goes on past the end of a text, up to and including the
  // separator that ends it; returns how many bytes it took.
  std::size_t Continue(std::string_view text);
  void Take(char c);
  void EndPiece();

  FormValues& out_;
  // The piece taken byte by byte so far, decoded.
  std::string name_;
  std::string value_;
  // The decoded name and value of a piece taken whole, one after the other.
  std::string decoded_;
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
