/*
 * Advances the opponent's side one tick at a time: a state in Vars selects walking, lobbing or
 * ending the game. The rival then moves whatever that state is. Progress lives in Vars and the
 * sprites' Left, so each tick resumes where the last stopped.
 */
#include "game/opponent.h"

#include "game/banner.h"
#include "game/state.h"
#include "ui/play_window.h"

#include <cmath>

using namespace state;

namespace {

constexpr int kWalkStep = 5;
// The opponent lobs once it has walked past here.
constexpr int kLeftEdge = 1;
constexpr int kPillowStep = 10;
constexpr int kPlayerEnd = 1050;
// The rival reaches the beloved this far right of her left edge.
constexpr float kRivalReachesBeside = 50;

void walkIn()
{
    Sprite &opponent = Form1->Image1(kOpponent);
    std::int16_t x = Add16(Rounded(opponent.Left()), -kWalkStep);
    // From 150, the thirtieth step gives 0: the throw starts and the sprite rests at 5.
    if (x < kLeftEdge) {
        Vars.TekiState = kTekiInFlight;
        Form1->TekiMakuraPut();
        Form1->announce(FieldNews::OpponentThrew);
        x = kWalkStep;
    }
    opponent.SetLeft(x);
}

void lob()
{
    Vars.TekiMakuraX = Add16(Vars.TekiMakuraX, kPillowStep);
    // Height depends on X alone: 100 at X = 0, about 30 at X = 570.
    Vars.TekiMakuraY = Rounded(100.0 - 70.0 * std::sin(double(Vars.TekiMakuraX) / 360.0));
    Form1->TekiMakuraPut();
    if (Vars.TekiMakuraX > kPlayerEnd)
        Vars.TekiState = kTekiArrived;
}

void walkRival()
{
    // A knocked-out rival has speed 0 and sits far left, where the test below would count as
    // reaching her.
    if (Vars.RivalSpeed == 0)
        return;
    Sprite &rival = Form1->Image1(kRival);
    const std::int16_t x = Add16(Rounded(rival.Left()), std::int16_t(-Vars.RivalSpeed));
    rival.SetLeft(x);
    if (Form1->Image1(kBeloved).Left() + kRivalReachesBeside > float(x))
        ShowBanner(kRivalBanner);
}

} // namespace

void TekiTimer_Timer()
{
    switch (Vars.TekiState) {
    case kTekiWalking:
        walkIn();
        break;
    case kTekiInFlight:
        lob();
        break;
    case kTekiArrived:
        ShowBanner(kOpponentPillowBanner);
        break;
    default:
        break;
    }
    walkRival();
}
