#include "web/forms/urlencoded.hpp"

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"

namespace pergola::web {

void UrlEncodedParser::Feed(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ordinary bytes are copied (or, in a dropped piece, skipped) in one step.
    if (escape_digits_ < 0) {
      std::string_view stops = piece_bad_ ? "&;" : in_value_ ? "&;%+" : "&;%+=";
      std::size_t end = std::min(text.find_first_of(stops, i), text.size());
      if (end > i) {
        if (!piece_bad_) (in_value_ ? value_ : name_).append(text.substr(i, end - i));
        piece_started_ = true;
        i = end;
        continue;
      }
    }
    Take(text[i++]);
  }
}

void UrlEncodedParser::Finish() {
  EndPiece();
}

void UrlEncodedParser::Take(char c) {
  if (c == '&' || c == ';') {
    EndPiece();
    return;
  }
  piece_started_ = true;
  // A dropped piece only waits for its separator.
  if (piece_bad_) return;
  std::string& target = in_value_ ? value_ : name_;
  if (escape_digits_ >= 0) {
    int digit = base::HexValue(c);
    if (digit < 0) {
      piece_bad_ = true;
      return;
    }
    escape_value_ = escape_value_ * 16 + digit;
    if (++escape_digits_ == 2) {
      target.push_back(static_cast<char>(escape_value_));
      escape_digits_ = -1;
    }
    return;
  }
  if (c == '%') {
    escape_digits_ = 0;
    escape_value_ = 0;
  } else if (c == '=' && !in_value_) {
    in_value_ = true;
  } else {
    target.push_back(c == '+' ? ' ' : c);
  }
}

void UrlEncodedParser::EndPiece() {
  if (escape_digits_ >= 0) piece_bad_ = true;
  if (piece_bad_) {
    saw_malformed_ = true;
  } else if (piece_started_) {
    out_.Add(std::move(name_), std::move(value_));
  }
  name_.clear();
  value_.clear();
  in_value_ = false;
  piece_started_ = false;
  piece_bad_ = false;
  escape_digits_ = -1;
}

bool ParseUrlEncoded(std::string_view text, FormValues& out) {
  UrlEncodedParser parser(out);
  parser.Feed(text);
  parser.Finish();
  return !parser.saw_malformed();
}

}  // namespace pergola::web
