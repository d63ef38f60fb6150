#include "web/forms/quoted_printable.hpp"

#include "base/ascii.hpp"

namespace pergola::web {
namespace {

// A longer run of blanks is output as data instead of being held: the encoded lines of RFC 2045
// are at most 76 bytes, so such a run cannot be transport padding, and holding it would let one
// line take unbounded memory.
constexpr std::size_t kMaxHeldBlanks = 1024;

base::Status Malformed() {
  return base::Status::Error("malformed quoted-printable escape");
}

}  // namespace

base::Status QuotedPrintableDecoder::Feed(std::string_view in, std::string& out) {
  for (char c : in) {
    if (!Take(c, out)) {
      state_ = State::kFailed;
      return Malformed();
    }
  }
  return {};
}

base::Status QuotedPrintableDecoder::Finish(std::string& out) {
  switch (state_) {
    case State::kFailed:
    case State::kEqualsHex:
      state_ = State::kFailed;
      return Malformed();
    case State::kCr:
      FlushBlanks(out);
      out.push_back('\r');
      break;
    case State::kText:
    case State::kEquals:  // "=" at the very end: a soft break before the end
    case State::kSoftBreak:
    case State::kSoftCr:
      break;
  }
  // Blanks at the end of the data end its last line: padding.
  blanks_.clear();
  state_ = State::kText;
  return {};
}

bool QuotedPrintableDecoder::Take(char c, std::string& out) {
  switch (state_) {
    case State::kText:
      return TakeText(c, out);
    case State::kCr:
      if (c == '\n') {
        blanks_.clear();
        out += "\r\n";
        state_ = State::kText;
        return true;
      }
      // A bare CR is no line end: it is data, and so are the blanks before it.
      FlushBlanks(out);
      out.push_back('\r');
      state_ = State::kText;
      return TakeText(c, out);
    case State::kEquals:
      if (base::IsHexDigit(c)) {
        high_ = base::HexValue(c);
        state_ = State::kEqualsHex;
        return true;
      }
      [[fallthrough]];
    case State::kSoftBreak:
      if (base::IsBlank(c)) {
        state_ = State::kSoftBreak;
      } else if (c == '\r') {
        state_ = State::kSoftCr;
      } else if (c == '\n') {
        state_ = State::kText;
      } else {
        return false;
      }
      return true;
    case State::kEqualsHex:
      if (!base::IsHexDigit(c)) return false;
      out.push_back(static_cast<char>(high_ * 16 + base::HexValue(c)));
      state_ = State::kText;
      return true;
    case State::kSoftCr:
      state_ = State::kText;
      return c == '\n';
    case State::kFailed:
      return false;
  }
  return false;
}

bool QuotedPrintableDecoder::TakeText(char c, std::string& out) {
  if (base::IsBlank(c)) {
    blanks_.push_back(c);
    if (blanks_.size() > kMaxHeldBlanks) FlushBlanks(out);
  } else if (c == '\r') {
    state_ = State::kCr;
  } else if (c == '\n') {
    blanks_.clear();
    out.push_back('\n');
  } else {
    FlushBlanks(out);
    if (c == '=') {
      state_ = State::kEquals;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

void QuotedPrintableDecoder::FlushBlanks(std::string& out) {
  out += blanks_;
  blanks_.clear();
}

}  // namespace pergola::web
