#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace pergola::http {

// Length of an IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT".
inline constexpr std::size_t kHttpDateSize = 29;

// Appends `time` (seconds since the Unix epoch) as an IMF-fixdate in UTC (RFC 9110 5.6.7):
// always kHttpDateSize bytes. Times before year 0000 or after 9999 are clamped to those years'
// ends, as the form has exactly four year digits. Uses no locale and no time-zone database.
// Thread-safe.
void AppendHttpDate(std::time_t time, std::string& out);
// The same date as its kHttpDateSize bytes, for a caller that wants no string made.
std::array<char, kHttpDateSize> FormatHttpDate(std::time_t time);

// Parses an HTTP date in any of the three forms a recipient must accept (RFC 9110 5.6.7):
// IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT" (a
// two-digit year 69-99 is 19xx, 00-68 is 20xx) and asctime "Sun Nov  6 08:49:37 1994".
// Names are case-sensitive; the weekday must be a valid name but is not checked against the
// date. Returns the seconds since the epoch, or std::nullopt for any other text (trailing
// bytes, out-of-range fields, 31 Feb). Thread-safe.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace pergola::http
