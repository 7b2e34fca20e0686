#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The four endings of a game. Each is printed on the play window by
// ShowBanner(), which also stops both timers and so freezes the game.
struct BannerRow {
    std::array<std::string_view, 2> lines; // large lines, UTF-8; an empty one is not printed
    int pointSize;
    std::uint8_t red, green, blue;
    bool showsScore; // the small line is "Score=" and the score instead of "Game Over."
};

// The opponent's pillow reached the player.
inline constexpr BannerRow kOpponentPillowBanner{{"ゐてて。", {}}, 130, 255, 0, 0, false};
// The rival reached the beloved first.
inline constexpr BannerRow kRivalBanner{{"遅かった。", {}}, 105, 200, 20, 0, false};
// The victory walk reached the beloved.
inline constexpr BannerRow kVictoryBanner{{"結ばれた。", {}}, 100, 255, 120, 120, true};
// The player's own pillow hit the beloved.
inline constexpr BannerRow kBelovedBanner{{"嗚呼、", "  愛しの方が！"}, 70, 255, 0, 0, false};

// The small line under every banner but the victory's, and what precedes the
// score in the victory's.
inline constexpr std::string_view kGameOver = "Game Over.";
inline constexpr std::string_view kScoreLabel = "Score=";

inline constexpr std::string_view kBannerFace = "ＭＳ Ｐ明朝";
inline constexpr std::string_view kSmallLineFace = "ＭＳ Ｐゴシック";
inline constexpr int kSmallLinePointSize = 12;
inline constexpr int kSmallLineColumn = 40;

// Prints the row's banner at the current text position and stops both timers.
void ShowBanner(const BannerRow &row);
