#include "web/forms/urlencoded.hpp"

#include <utility>

#include "base/ascii.hpp"

namespace pergola::web {
namespace {

constexpr base::ByteSet kSeparators = base::MakeByteSet("&;");
// The bytes that end a piece or ask for decoding.
constexpr base::ByteSet kPieceStops = base::MakeByteSet("&;%+");
// The bytes that end a run of ordinary bytes in a piece taken byte by byte: in the name, in the
// value, and in a dropped piece, which only waits for its separator.
constexpr base::ByteSet kNameStops = base::MakeByteSet("&;%+=");
constexpr const base::ByteSet& kValueStops = kPieceStops;
constexpr const base::ByteSet& kDroppedStops = kSeparators;

// The index of the first byte of `text` from `from` on that is in `stops`, or text.size().
std::size_t FindFirst(std::string_view text, std::size_t from, const base::ByteSet& stops) {
  while (from < text.size() && !base::Contains(stops, text[from])) ++from;
  return from;
}

// Appends `raw` to `out` with "+" made a blank and "%" escapes decoded; false when an escape is
// malformed.
bool AppendDecoded(std::string_view raw, std::string& out) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      int high = raw.size() - i > 2 ? base::HexValue(raw[i + 1]) : -1;
      int low = high >= 0 ? base::HexValue(raw[i + 2]) : -1;
      if (low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+') {
      c = ' ';
    }
    out.push_back(c);
  }
  return true;
}

}  // namespace

void UrlEncodedParser::Feed(std::string_view text) {
  Parse(text, false);
}

void UrlEncodedParser::Finish(std::string_view tail) {
  Parse(tail, true);
  EndPiece();
}

// A piece that lies whole in the text is cut out and added in one step, straight from the text
// when it needs no decoding; only a piece that the end of a text cuts short is taken byte by
// byte, since the rest of it comes with the next text.
void UrlEncodedParser::Parse(std::string_view text, bool last) {
  std::size_t i = piece_started_ ? Continue(text) : 0;
  while (i < text.size()) {
    std::size_t end = FindFirst(text, i, kPieceStops);
    bool encoded = end < text.size() && !base::Contains(kSeparators, text[end]);
    if (encoded) end = FindFirst(text, end, kSeparators);
    if (end == text.size() && !last) {
      Continue(text.substr(i));
      return;
    }
    if (end > i) AddWhole(text.substr(i, end - i), encoded);
    i = end + 1;
  }
}

void UrlEncodedParser::AddWhole(std::string_view piece, bool encoded) {
  std::size_t equals = piece.find('=');
  std::string_view name = piece.substr(0, equals);
  std::string_view value =
      equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
  if (encoded) {
    decoded_.clear();
    if (!AppendDecoded(name, decoded_)) {
      saw_malformed_ = true;
      return;
    }
    std::size_t name_size = decoded_.size();
    if (!AppendDecoded(value, decoded_)) {
      saw_malformed_ = true;
      return;
    }
    name = std::string_view(decoded_).substr(0, name_size);
    value = std::string_view(decoded_).substr(name_size);
  }
  out_.Add(name, value);
}

std::size_t UrlEncodedParser::Continue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ordinary bytes are copied (or, in a dropped piece, skipped) in one step.
    if (escape_digits_ < 0) {
      const base::ByteSet& stops = piece_bad_  ? kDroppedStops
                                   : in_value_ ? kValueStops
                                               : kNameStops;
      std::size_t end = FindFirst(text, i, stops);
      if (end > i) {
        if (!piece_bad_) (in_value_ ? value_ : name_).append(text.substr(i, end - i));
        piece_started_ = true;
        i = end;
        continue;
      }
    }
    char c = text[i++];
    if (base::Contains(kSeparators, c)) {
      EndPiece();
      break;
    }
    Take(c);
  }
  return i;
}

void UrlEncodedParser::Take(char c) {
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
    out_.AddOwned(std::move(name_), std::move(value_));
  }
  name_.clear();
  value_.clear();
  in_value_ = false;
  piece_started_ = false;
  piece_bad_ = false;
  escape_digits_ = -1;
}

bool ParseUrlEncoded(std::string_view text, FormValues& out) {
  // Most requests have no query string: no parser is worth setting up for it.
  if (text.empty()) return true;
  UrlEncodedParser parser(out);
  parser.Finish(text);
  return !parser.saw_malformed();
}

}  // namespace pergola::web
