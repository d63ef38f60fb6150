/*
 * Formats times as IMF-fixdates and parses the three HTTP date forms, both through an integer day
 * count from 1970-01-01. Parsing picks a layout string by where the first comma sits; ParseLayout
 * walks it, passing each "%" letter to ReadField and each other byte to DateReader::Literal, then
 * checks the collected fields and converts them. Formatting clamps the time, splits it into days
 * and seconds of day, turns the days into a civil date and writes each piece straight into a fixed
 * buffer.
 */
#include "http/date.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii.hpp"

namespace pergola::http {
namespace {

using namespace std::string_view_literals;

constexpr std::int64_t kSecondsPerDay = 86400;

constexpr std::array kDayNames = {"Sun"sv, "Mon"sv, "Tue"sv, "Wed"sv, "Thu"sv, "Fri"sv, "Sat"sv};
constexpr std::array kLongDayNames = {"Sunday"sv,   "Monday"sv, "Tuesday"sv, "Wednesday"sv,
                                      "Thursday"sv, "Friday"sv, "Saturday"sv};
constexpr std::array kMonthNames = {"Jan"sv, "Feb"sv, "Mar"sv, "Apr"sv, "May"sv, "Jun"sv,
                                    "Jul"sv, "Aug"sv, "Sep"sv, "Oct"sv, "Nov"sv, "Dec"sv};

// "00" to "99", so each two-digit field is one copy.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

struct CivilDate {
  std::int64_t year;
  int month;  // 1-12
  int day;    // 1-31
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms):
// exact for every year, with no time-zone database involved.
constexpr std::int64_t DaysFromCivil(CivilDate date) {
  // Counting years from March puts the leap day at a year's end; 1970-01-01 gives year 1969, era
  // 4, year_of_era 369, day_of_year 306 and day_of_era 135080, and 4 * 146097 + 135080 - 719468 =
  // 0.
  std::int64_t year = date.year - (date.month <= 2);
  // A 400-year era is 146097 days; subtracting 399 first makes the division floor for negative
  // years.
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  std::int64_t year_of_era = year - era * 400;
  std::int64_t day_of_year = (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 +
                             date.day - 1;
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

constexpr CivilDate CivilFromDays(std::int64_t days) {
  // Adding back the offset that DaysFromCivil subtracts makes the count start on 0000-03-01, the
  // start of era 0.
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t day_of_era = days - era * 146097;
  std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  std::int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 is March
  int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February were counted in the March-based year before, so they belong to the next
  // civil year.
  return {year_of_era + era * 400 + (month <= 2), month, day};
}

// The clamp bounds: the first second of 0000-01-01 and the last of 9999-12-31, so a formatted year
// always has four digits.
constexpr std::int64_t kMinTime = DaysFromCivil({0, 1, 1}) * kSecondsPerDay;
constexpr std::int64_t kMaxTime =
    DaysFromCivil({9999, 12, 31}) * kSecondsPerDay + kSecondsPerDay - 1;

// Reads the fixed-width pieces of a date one after the other; the first mismatch makes the
// reader fail and every later read a no-op.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  bool ok() const { return ok_; }
  // Requiring ok_ as well means any failed read rejects the text, and so does any byte left over.
  bool AtEnd() const { return ok_ && pos_ == text_.size(); }

  void Literal(std::string_view literal) {
    if (!ok_ || !text_.substr(pos_).starts_with(literal)) return Fail();
    pos_ += literal.size();
  }

  // Exactly `digits` decimal digits.
  int Number(std::size_t digits) {
    // The length is checked before the loop, so a short text fails without reading past its end;
    // the 0 returned is never used, as the reader has failed.
    if (!ok_ || text_.size() - pos_ < digits) return Fail(), 0;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i, ++pos_) {
      if (!base::IsDigit(text_[pos_])) return Fail(), 0;
      value = value * 10 + (text_[pos_] - '0');
    }
    return value;
  }

  // The index of the name of `names` written here.
  template <std::size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    // Names are matched case-sensitively as prefixes, in array order; the first match is taken.
    for (std::size_t i = 0; ok_ && i < N; ++i) {
      if (text_.substr(pos_).starts_with(names[i])) {
        pos_ += names[i].size();
        return static_cast<int>(i);
      }
    }
    return Fail(), 0;
  }

  // asctime's day: a blank and one digit, or two digits.
  int PaddedDay() {
    // " 6" reads one digit after the blank and gives 6; "06" and "16" read two.
    if (ok_ && pos_ < text_.size() && text_[pos_] == ' ') {
      ++pos_;
      return Number(1);
    }
    return Number(2);
  }

 private:
  void Fail() { ok_ = false; }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct DateFields {
  std::int64_t year = 0;
  int month = 1;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool IsLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(std::int64_t year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The three forms, "%" and a letter per field and every other byte literal:
// a short weekday, A long weekday, d two-digit day, e blank-padded day, b month,
// Y four-digit year, y two-digit year, T hour:minute:second.
constexpr std::string_view kImfFixdate = "%a, %d %b %Y %T GMT";  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::string_view kRfc850 = "%A, %d-%b-%y %T GMT";      // Sunday, 06-Nov-94 08:49:37 GMT
constexpr std::string_view kAsctime = "%a %b %e %T %Y";          // Sun Nov  6 08:49:37 1994

// The weekday is read only to check that it is a valid name; its index is discarded.
void ReadField(DateReader& reader, char field, DateFields& fields) {
  switch (field) {
    case 'a': reader.Name(kDayNames); break;
    case 'A': reader.Name(kLongDayNames); break;
    case 'd': fields.day = reader.Number(2); break;
    case 'e': fields.day = reader.PaddedDay(); break;
    case 'b': fields.month = reader.Name(kMonthNames) + 1; break;
    case 'Y': fields.year = reader.Number(4); break;
    case 'y': {
      // RFC 9110 5.6.7 leaves the century to the recipient; 69-99 is taken as 19xx.
      int year = reader.Number(2);
      // 94 gives 1994, 68 gives 2068.
      fields.year = year >= 69 ? 1900 + year : 2000 + year;
      break;
    }
    case 'T':
      fields.hour = reader.Number(2);
      reader.Literal(":");
      fields.minute = reader.Number(2);
      reader.Literal(":");
      fields.second = reader.Number(2);
      break;
  }
}

std::optional<std::time_t> ParseLayout(std::string_view text, std::string_view layout) {
  DateReader reader(text);
  DateFields fields;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] == '%') {
      // The increment skips the letter after "%", so the loop resumes behind it.
      ReadField(reader, layout[++i], fields);
    } else {
      reader.Literal(layout.substr(i, 1));
    }
  }
  // Fields are checked only after the whole layout has been read. A failed read stops here through
  // AtEnd, and month is always 1-12 because Name yields 0-11, so DaysInMonth indexes its table
  // within range. "Tue, 31 Feb 2023 00:00:00 GMT" fails on day 31 > 28.
  if (!reader.AtEnd() || fields.day < 1 || fields.day > DaysInMonth(fields.year, fields.month) ||
      fields.hour > 23 || fields.minute > 59 || fields.second > 59) {
    return std::nullopt;
  }
  std::int64_t days = DaysFromCivil({fields.year, fields.month, fields.day});
  return static_cast<std::time_t>(days * kSecondsPerDay + fields.hour * 3600 +
                                  fields.minute * 60 + fields.second);
}

// value must be 0-99: 7 copies bytes 14 and 15, "07".
char* PutPair(char* at, int value) {
  at[0] = kDigitPairs[2 * value];
  at[1] = kDigitPairs[2 * value + 1];
  return at + 2;
}

char* PutText(char* at, std::string_view text) {
  for (char c : text) *at++ = c;
  return at;
}

}  // namespace

void AppendHttpDate(std::time_t time, std::string& out) {
  std::array<char, kHttpDateSize> date = FormatHttpDate(time);
  out.append(date.data(), date.size());
}

std::array<char, kHttpDateSize> FormatHttpDate(std::time_t time) {
  std::int64_t seconds = std::clamp<std::int64_t>(time, kMinTime, kMaxTime);
  // Floor division: seconds -1 gives days -1 and second_of_day 86399, that is 23:59:59 on the day
  // before.
  std::int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0);
  int second_of_day = static_cast<int>(seconds - days * kSecondsPerDay);
  CivilDate date = CivilFromDays(days);
  // Days 0 gives index 4, "Thu"; the added 7 keeps negative days in range, so days -1 gives 3,
  // "Wed".
  int weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  int year = static_cast<int>(date.year);

  std::array<char, kHttpDateSize> buffer;
  char* at = PutText(buffer.data(), kDayNames[weekday]);
  at = PutText(at, ", ");
  at = PutPair(at, date.day);
  *at++ = ' ';
  at = PutText(at, kMonthNames[date.month - 1]);
  *at++ = ' ';
  // After the clamp the year is 0-9999, written as two pairs: 1994 becomes "19" and "94".
  at = PutPair(at, year / 100);
  at = PutPair(at, year % 100);
  *at++ = ' ';
  at = PutPair(at, second_of_day / 3600);
  *at++ = ':';
  at = PutPair(at, second_of_day / 60 % 60);
  *at++ = ':';
  at = PutPair(at, second_of_day % 60);
  // The pieces fill exactly 3 + 2 + 2 + 1 + 3 + 1 + 4 + 1 + 8 + 4 = 29 bytes, the whole buffer; no
  // terminator is written.
  PutText(at, " GMT");
  return buffer;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  // An IMF-fixdate has its comma after the three-letter day ("Sun,"). An RFC 850 date has it later
  // ("Sunday,"). Text with no comma is tried as asctime.
  if (text.size() > 3 && text[3] == ',') return ParseLayout(text, kImfFixdate);
  if (text.find(',') != std::string_view::npos) return ParseLayout(text, kRfc850);
  return ParseLayout(text, kAsctime);
}

}  // namespace pergola::http
