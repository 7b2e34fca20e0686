#include "game/state.h"

#include "ui/play_window.h"
#include "ui/title_window.h"
#ifdef Q_OS_WASM
#include "ui/web_page.h"
#endif

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

GameVars Vars{};

namespace {

std::mt19937 generator;
bool programEnded = false;

constexpr double kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr double kInt16Max = std::numeric_limits<std::int16_t>::max();

// Waits for the title to be clicked away. False when it was closed instead
// and the program is ending.
bool showTitle()
{
    TitleWindow title;
    Form2 = &title;
    const bool clickedAway = title.exec();
    Form2 = nullptr;
    return clickedAway;
}

void placeStartingScene(PlayWindow &window)
{
    window.clearSurface();
    window.setScale(1200, 120);
    window.Image2(kOpponentPillow).SetLeft(0);
    window.Image2(kOpponentPillow).SetTop(110);
    window.Image2(kPlayerPillow).SetLeft(1050);
    window.Image2(kPlayerPillow).SetTop(110);
    window.Image1(kOpponent).SetLeft(150);
    window.Image1(kRival).SetLeft(1000);
    window.Image1(kRival).SetVisible(true);
    window.Image1(kOpponent).SetVisible(true);
    window.Image1(kPlayer).SetLeft(1100);
    SetTimerInterval(window.TekiTimer(), 100);
    SetTimerInterval(window.Timer1(), 50);
}

void setStartingVars()
{
    using namespace state;
    Vars.TekiMakuraX = 0;
    Vars.TekiMakuraY = kThrowY;
    Vars.MyMakuraX = kReadyX;
    Vars.MyMakuraY = kThrowY;
    Vars.TekiState = kTekiWalking;
    // r * 3 + 4 in double precision, rounded down: 4, 5 or 6.
    Vars.RivalSpeed = std::int16_t(std::floor(double(Rnd()) * 3.0 + 4.0));
    Vars.MyState = kMyReady;
    Vars.Score = kStartScore;
}

} // namespace

std::int16_t Rounded(double value)
{
    return std::int16_t(std::clamp(std::nearbyint(value), kInt16Min, kInt16Max));
}

std::int16_t Add16(std::int16_t a, std::int16_t b)
{
    return std::int16_t(std::uint16_t(a) + std::uint16_t(b));
}

std::int16_t ScoreAfterThrow(std::int16_t score)
{
    return std::int16_t(std::max<int>(score - state::kThrowCost, std::numeric_limits<std::int16_t>::min()));
}

void SeedRandom(std::uint32_t seed)
{
    generator.seed(seed);
}

float Rnd()
{
    // 24 random bits fill a float's mantissa exactly, so the result is never 1.
    return float(generator() >> 8) * 0x1p-24f;
}

void Main()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    SeedRandom(std::uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    NewGame();
}

void ClosePlayWindow()
{
    if (!Form1)
        return;
    PlayWindow *window = Form1;
    Form1 = nullptr;
    window->closeByProgram();
    delete window;
}

void NewGame()
{
    ClosePlayWindow();
    if (!showTitle())
        return;
    // From here to the end nothing returns to the event loop, so no tick or
    // click sees a half-built game.
    Form1 = new PlayWindow;
    Form1->show();
    placeStartingScene(*Form1);
    setStartingVars();
#ifdef Q_OS_WASM
    TellPageGameStarted();
#endif
}

bool ProgramEnded()
{
    return programEnded;
}

void EndProgram()
{
    programEnded = true;
    QCoreApplication::exit(0);
#ifdef Q_OS_WASM
    TellPageProgramEnded();
#endif
}
