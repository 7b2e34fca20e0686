#include "game/player.h"

#include "game/banner.h"
#include "game/state.h"
#include "ui/play_window.h"

#include <QScrollBar>

#include <cmath>
#include <cstdlib>

using namespace state;

namespace {

constexpr int kFieldBottom = 120;
constexpr int kLeftEdgeOut = -100;
constexpr int kFallStep = 10;
constexpr int kWalkStep = 10;
// The victory walk ends this far right of the beloved's left edge.
constexpr float kWalkEndsBeside = 75;
// A pillow hits a character within this many units of its left edge, and
// below this many units above its head.
constexpr int kHitHalfWidth = 20;
constexpr int kHitAboveHead = 10;
// Two pillows meet in mid-air within these distances.
constexpr int kMeetHeight = 10;
constexpr int kMeetWidth = 20;
// A pillow lands on the opponent in this stretch at the field's left end,
// low enough, wherever the opponent's sprite stands.
constexpr int kOpponentHitRight = 30;
constexpr int kOpponentHitTop = 80;
// Where a fallen opponent's pillow is left: off the field, on the left.
constexpr std::int16_t kFallenPillowX = -100;
// Where a knocked-out rival is put: far off the field.
constexpr float kOffField = -1000;
// A throw needs some power.
constexpr int kLeastPower = 10;

// Where a thrown pillow is when nothing stops it: sin arc over the ticks.
std::int16_t arcHeight(std::int16_t count)
{
    return Rounded(100.0 - 70.0 * std::sin(double(count) / 30.0));
}

void endThrow()
{
    Vars.MyState = kMyReady;
    Vars.MyMakuraY = kThrowY;
    Vars.MyMakuraX = kReadyX;
    Vars.MyCount = 0;
    Form1->MyMakuraPut();
}

// Whether a pillow at (x, y) is on a character standing at (left, top): in its
// column and below its head.
bool onCharacter(int left, int top, int x, int y)
{
    return std::abs(left - x) < kHitHalfWidth && top - kHitAboveHead < y;
}

void fly()
{
    Vars.MyMakuraX = Rounded(double(Vars.MyMakuraX) - double(Vars.MyPower) / 60.0);
    Vars.MyCount = Add16(Vars.MyCount, 1);
    Vars.MyMakuraY = arcHeight(Vars.MyCount);
    Form1->MyMakuraPut();
    if (Vars.MyMakuraX < kLeftEdgeOut || Vars.MyMakuraY > kFieldBottom)
        endThrow();
    // Compares with whatever the opponent's pillow variables hold, whatever
    // the opponent is doing.
    if (std::abs(Vars.MyMakuraY - Vars.TekiMakuraY) < kMeetHeight
        && std::abs(Vars.MyMakuraX - Vars.TekiMakuraX) < kMeetWidth) {
        Vars.MyState = kMyFalling;
        Vars.TekiState = kTekiDisarmed;
        Form1->announce(FieldNews::PillowsMet);
    }
}

void fall()
{
    Vars.MyMakuraY = Add16(Vars.MyMakuraY, kFallStep);
    Vars.TekiMakuraY = Add16(Vars.TekiMakuraY, kFallStep);
    Form1->MyMakuraPut();
    Form1->TekiMakuraPut();
    if (Vars.MyMakuraY > kFieldBottom) {
        // The opponent's pillow is not placed again: it stays where it fell,
        // partly in sight at the bottom.
        Vars.TekiMakuraX = kFallenPillowX;
        endThrow();
    }
}

void walkToBeloved()
{
    Sprite &player = Form1->Image1(kPlayer);
    const std::int16_t x = Add16(Rounded(player.Left()), -kWalkStep);
    player.SetLeft(x);
    if (Form1->Image1(kBeloved).Left() + kWalkEndsBeside > float(x))
        ShowBanner(kVictoryBanner);
}

void checkRivalHit()
{
    Sprite &rival = Form1->Image1(kRival);
    if (!onCharacter(Rounded(rival.Left()), Rounded(rival.Top()), Vars.MyMakuraX, Vars.MyMakuraY))
        return;
    Vars.RivalSpeed = 0;
    rival.SetVisible(false);
    rival.SetLeft(kOffField);
    if (Vars.MyState != kMyFalling)
        endThrow();
    Form1->announce(FieldNews::RivalKnockedOut);
}

void checkOpponentHit()
{
    // Looks only at the pillow, not at the opponent's sprite.
    if (0 < Vars.MyMakuraX && Vars.MyMakuraX < kOpponentHitRight && kOpponentHitTop < Vars.MyMakuraY
        && Vars.MyMakuraY < kFieldBottom) {
        const bool first = Vars.MyState != kMyVictoryWalk;
        Form1->Image1(kOpponent).SetVisible(false);
        Vars.MyState = kMyVictoryWalk;
        if (first)
            Form1->announce(FieldNews::OpponentHit);
    }
}

void checkBelovedHit()
{
    const Sprite &beloved = Form1->Image1(kBeloved);
    if (onCharacter(Rounded(beloved.Left()), Rounded(beloved.Top()), Vars.MyMakuraX, Vars.MyMakuraY))
        ShowBanner(kBelovedBanner);
}

} // namespace

void Command1_Click()
{
    if (Vars.MyState > kMyReady)
        return;
    Vars.MyPower = std::int16_t(kFullPower - Form1->VScroll1()->value());
    Form1->MyMakuraPut();
    if (Vars.MyPower < kLeastPower) {
        Form1->announce(FieldNews::NotThrown);
        return;
    }
    Vars.MyState = kMyInFlight;
    Vars.MyCount = 0;
    Vars.Score = ScoreAfterThrow(Vars.Score);
    Form1->announce(FieldNews::Thrown);
}

void Timer1_Timer()
{
    switch (Vars.MyState) {
    case kMyReady:
        return;
    case kMyInFlight:
        fly();
        break;
    case kMyFalling:
        fall();
        break;
    case kMyVictoryWalk:
        walkToBeloved();
        break;
    default:
        break;
    }
    // Each check sees what the one before it left.
    checkRivalHit();
    checkOpponentHit();
    checkBelovedHit();
}
