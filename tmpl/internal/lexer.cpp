/*
 * Splits template source into Tokens in a single forward pass. Run calls LexTextAndAction
 * repeatedly, and each call emits the text up to the next left delimiter, then either drops a
 * comment or lexes one action, operator by operator, up to its right delimiter. pos_ and line_
 * move only through Advance, which counts the newlines passed, so every token and error carries
 * its line. Tokens are views into input_, so the source must outlive them, and a successful run
 * ends with a kEnd token.
 */
#include "tmpl/internal/lexer.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace pergola::tmpl::internal {
namespace {

bool IsWordChar(char c) { return base::IsAlpha(c) || base::IsDigit(c) || c == '_'; }

// Blanks that may stand between a trim marker and its delimiter.
bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Lexer {
 public:
  Lexer(std::string_view file, std::string_view input, std::string_view left,
        std::string_view right)
      : file_(file), input_(input), left_(left), right_(right) {}

  base::Result<std::vector<Token>> Run() {
    // Each pass consumes the text plus one whole action or comment, or the rest of the input, so
    // the loop ends.
    while (pos_ < input_.size()) {
      base::Status status = LexTextAndAction();
      if (!status.ok()) return status;
    }
    // A zero-width token at the end of input, where the parser stops.
    Emit(Token::Kind::kEnd, pos_, pos_);
    return std::move(tokens_);
  }

 private:
  // Reports line_ where lexing stopped, e.g. "page.html:12: unclosed action".
  base::Status Error(std::string message) const {
    return base::Status::Error(std::string(file_) + ":" + std::to_string(line_) + ": " +
                               std::move(message));
  }

  void Emit(Token::Kind kind, std::size_t begin, std::size_t end, bool spaced = false) {
    tokens_.push_back({kind, input_.substr(begin, end - begin), line_, spaced});
  }

  void Advance(std::size_t to) {
    // `to` must not be before pos_; the newlines in between are added to line_.
    line_ += static_cast<int>(std::count(input_.begin() + pos_, input_.begin() + to, '\n'));
    pos_ = to;
  }

  // Text up to the next left delimiter, then the action or comment that it opens.
  base::Status LexTextAndAction() {
    std::size_t open = input_.find(left_, pos_);
    // With no further delimiter, the rest of the input is plain text and this pass ends after
    // emitting it.
    if (open == std::string_view::npos) open = input_.size();
    std::size_t inside = open + left_.size();
    // A left trim needs the '-' and a blank right after the delimiter, as in "{{- x"; "{{-3}}"
    // keeps -3 as a number.
    bool trim_before = open < input_.size() && inside + 1 < input_.size() &&
                       input_[inside] == '-' && IsTrimSpace(input_[inside + 1]);
    std::size_t text_end = open;
    // Trailing blanks are cut from the text, so "a \n{{- x}}" yields the text "a"; text made only
    // of blanks yields no token.
    if (trim_before) {
      while (text_end > pos_ && IsTrimSpace(input_[text_end - 1])) --text_end;
    }
    if (text_end > pos_) Emit(Token::Kind::kText, pos_, text_end);
    Advance(open);
    if (open == input_.size()) return base::Status();
    Emit(Token::Kind::kLeftDelim, open, inside);
    // Also skips the '-' and its blank so they never reach the action lexer.
    Advance(trim_before ? inside + 2 : inside);
    if (input_.substr(pos_).starts_with("/*")) return LexComment();
    return LexInsideAction();
  }

  base::Status LexComment() {
    tokens_.pop_back();  // a comment yields no tokens
    std::size_t close = input_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) return Error("unclosed comment");
    std::size_t after = close + 2;
    bool trim_after = false;
    std::size_t delim = after;
    if (delim + 1 < input_.size() && IsTrimSpace(input_[delim]) && input_[delim + 1] == '-') {
      trim_after = input_.substr(delim + 2).starts_with(right_);
      if (trim_after) delim += 2;
    }
    if (!input_.substr(delim).starts_with(right_)) {
      return Error("comment ends before the closing delimiter");
    }
    Advance(delim + right_.size());
    // Consumes the blanks that would otherwise start the next text token.
    if (trim_after) SkipTrimmedSpace();
    return base::Status();
  }

  void SkipTrimmedSpace() {
    std::size_t end = pos_;
    while (end < input_.size() && IsTrimSpace(input_[end])) ++end;
    Advance(end);
  }

  base::Status LexInsideAction() {
    bool spaced = false;
    while (true) {
      if (pos_ >= input_.size()) return Error("unclosed action");
      char c = input_[pos_];
      // Blanks separate operands: spaced marks the next token so "$x .A" differs from "$x.A".
      if (IsTrimSpace(c)) {
        std::size_t end = pos_;
        while (end < input_.size() && IsTrimSpace(input_[end])) ++end;
        Advance(end);
        spaced = true;
        // A right trim counts only after a blank, as in " -}}"; the '-' is left out of the
        // delimiter token.
        if (input_.substr(pos_).starts_with("-") && input_.substr(pos_ + 1).starts_with(right_)) {
          Emit(Token::Kind::kRightDelim, pos_ + 1, pos_ + 1 + right_.size());
          Advance(pos_ + 1 + right_.size());
          SkipTrimmedSpace();
          return base::Status();
        }
        continue;
      }
      // Without a blank before it, "-}}" is no trim marker and the '-' is lexed as a number token.
      if (input_.substr(pos_).starts_with(right_)) {
        Emit(Token::Kind::kRightDelim, pos_, pos_ + right_.size());
        Advance(pos_ + right_.size());
        return base::Status();
      }
      base::Status status = LexOperator(spaced);
      if (!status.ok()) return status;
      // Reset so that only the token right after blanks is marked.
      spaced = false;
    }
  }

  base::Status LexOperator(bool spaced) {
    char c = input_[pos_];
    auto single = [&](Token::Kind kind) {
      Emit(kind, pos_, pos_ + 1, spaced);
      Advance(pos_ + 1);
      return base::Status();
    };
    switch (c) {
      case '|': return single(Token::Kind::kPipe);
      case '(': return single(Token::Kind::kLeftParen);
      case ')': return single(Token::Kind::kRightParen);
      case ',': return single(Token::Kind::kComma);
      case '=': return single(Token::Kind::kAssign);
      case ':':
        if (pos_ + 1 < input_.size() && input_[pos_ + 1] == '=') {
          Emit(Token::Kind::kDeclare, pos_, pos_ + 2, spaced);
          Advance(pos_ + 2);
          return base::Status();
        }
        return Error("expected := after ':'");
      case '"': return LexQuoted(spaced);
      case '`': return LexRaw(spaced);
      // The token keeps its '$'; a lone "$" yields a variable token of just "$".
      case '$': return LexWord(Token::Kind::kVariable, pos_ + 1, spaced);
      case '.':
        // ".5" is a number, ".Name" a field, and any other '.' stands alone as the dot.
        if (pos_ + 1 < input_.size() && base::IsDigit(input_[pos_ + 1])) return LexNumber(spaced);
        if (pos_ + 1 < input_.size() && IsWordChar(input_[pos_ + 1])) {
          return LexWord(Token::Kind::kField, pos_ + 1, spaced);
        }
        return single(Token::Kind::kDot);
      default: break;
    }
    // A sign starts a number here; LexNumber does not check that digits follow.
    if (base::IsDigit(c) || c == '+' || c == '-') return LexNumber(spaced);
    if (IsWordChar(c)) return LexWord(Token::Kind::kIdentifier, pos_, spaced);
    // Printable ASCII is shown as is and other bytes by decimal value, e.g. 0x07 as "byte 7".
    std::string shown = (c >= 0x21 && c < 0x7f)
                            ? std::string(1, c)
                            : "byte " + std::to_string(static_cast<unsigned char>(c));
    return Error("unexpected \"" + shown + "\" in action");
  }

  base::Status LexWord(Token::Kind kind, std::size_t from, bool spaced) {
    std::size_t end = from;
    while (end < input_.size() && IsWordChar(input_[end])) ++end;
    // A field's text drops its '.', while a variable keeps its '$', since only kField starts at
    // pos_ + 1.
    std::size_t begin = kind == Token::Kind::kField ? pos_ + 1 : pos_;
    Emit(kind, begin, end, spaced);
    Advance(end);
    return base::Status();
  }

  base::Status LexNumber(bool spaced) {
    std::size_t end = pos_;
    if (input_[end] == '+' || input_[end] == '-') ++end;
    // Takes word characters and dots loosely, so "0x1F", "1.5e-3" and "1_000" are each one token;
    // a sign is taken only right after e or E.
    while (end < input_.size() && (IsWordChar(input_[end]) || input_[end] == '.' ||
                                   ((input_[end] == '+' || input_[end] == '-') &&
                                    (input_[end - 1] == 'e' || input_[end - 1] == 'E')))) {
      ++end;
    }
    Emit(Token::Kind::kNumber, pos_, end, spaced);
    Advance(end);
    return base::Status();
  }

  base::Status LexQuoted(bool spaced) {
    std::size_t end = pos_ + 1;
    while (end < input_.size() && input_[end] != '"') {
      // A newline ends the string with an error; a backslash skips the next byte, so an escaped
      // quote does not close it.
      if (input_[end] == '\n') break;
      end += input_[end] == '\\' ? 2 : 1;
    }
    // end can pass the size when the input ends in a backslash, so it is checked before
    // input_[end].
    if (end >= input_.size() || input_[end] != '"') return Error("unterminated quoted string");
    Emit(Token::Kind::kString, pos_, end + 1, spaced);
    Advance(end + 1);
    return base::Status();
  }

  base::Status LexRaw(bool spaced) {
    std::size_t end = input_.find('`', pos_ + 1);
    if (end == std::string_view::npos) return Error("unterminated raw string");
    // The token keeps the line where the raw string starts, while Advance moves line_ past any
    // newlines inside it.
    int line = line_;
    Emit(Token::Kind::kRawString, pos_, end + 1, spaced);
    Advance(end + 1);
    tokens_.back().line = line;
    return base::Status();
  }

  std::string_view file_;
  std::string_view input_;
  std::string_view left_;
  std::string_view right_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::vector<Token> tokens_;
};

}  // namespace

base::Result<std::vector<Token>> Lex(std::string_view file, std::string_view input,
                                     std::string_view left_delim, std::string_view right_delim) {
  // Each call uses a fresh Lexer, so calls share no state.
  return Lexer(file, input, left_delim, right_delim).Run();
}

}  // namespace pergola::tmpl::internal
