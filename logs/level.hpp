#pragma once

#include <array>
#include <string_view>

namespace pergola::logs {

// The eight log levels, from the most to the least severe. A line whose level number is greater
// than a logger's or an output's level is dropped.
enum class Level : int {
  kEmergency = 0,
  kAlert,
  kCritical,
  kError,
  kWarning,
  kNotice,
  kInformational,
  kDebug
};

inline constexpr int kLevelCount = 8;
// The least severe level; a logger or an output at this level writes every line.
inline constexpr int kAllLevels = static_cast<int>(Level::kDebug);

// The three-character tag that heads a line of `level`: "[M]" to "[D]".
constexpr std::string_view LevelTag(Level level) {
  constexpr std::array<std::string_view, kLevelCount> kTags = {"[M]", "[A]", "[C]", "[E]",
                                                               "[W]", "[N]", "[I]", "[D]"};
  return kTags[static_cast<int>(level)];
}

// The tag of `level` wrapped in its ANSI colour: ESC "[" code "m", the tag, ESC "[0m".
constexpr std::string_view ColouredLevelTag(Level level) {
  constexpr std::array<std::string_view, kLevelCount> kTags = {
      "\x1b[1;37m[M]\x1b[0m", "\x1b[1;36m[A]\x1b[0m", "\x1b[1;35m[C]\x1b[0m",
      "\x1b[1;31m[E]\x1b[0m", "\x1b[1;33m[W]\x1b[0m", "\x1b[1;32m[N]\x1b[0m",
      "\x1b[1;34m[I]\x1b[0m", "\x1b[1;44m[D]\x1b[0m"};
  return kTags[static_cast<int>(level)];
}

}  // namespace pergola::logs
