#pragma once

#include <cstdint>

// The game's variables and the two procedures that start things.
//
// Call order: the entry point calls Main() once, then runs the event loop.
// Main() seeds the generator and calls NewGame(); the play window calls
// NewGame() again every time the player closes a game. NewGame() returns only
// once the title has been clicked away and the new game is fully set up, or
// early when the title was closed from outside, in which case ProgramEnded()
// is true and the event loop has been told to leave.

// Every variable is a 16-bit signed integer and lives as long as the process.
// Field positions are whole field units; y points down.
struct GameVars {
    std::int16_t TekiState;   // 1 walking in, 2 pillow in flight, 3 arrived, -1 disarmed
    std::int16_t TekiMakuraY;
    std::int16_t TekiMakuraX;
    std::int16_t RivalSpeed;  // units per opponent tick, 0 once knocked out
    std::int16_t MyState;     // 1 ready, 2 in flight, 4 both pillows falling, 5 victory walk
    std::int16_t MyMakuraY;
    std::int16_t MyMakuraX;
    std::int16_t MyPower;     // 0 to 1000; kept from game to game
    std::int16_t MyCount;     // player ticks since the throw began; kept from game to game
    std::int16_t Score;
};

// The one instance, zero at program start.
extern GameVars Vars;

namespace state {
inline constexpr std::int16_t kTekiWalking = 1;
inline constexpr std::int16_t kTekiInFlight = 2;
inline constexpr std::int16_t kTekiArrived = 3;
inline constexpr std::int16_t kTekiDisarmed = -1;

inline constexpr std::int16_t kMyReady = 1;
inline constexpr std::int16_t kMyInFlight = 2;
inline constexpr std::int16_t kMyFalling = 4;
inline constexpr std::int16_t kMyVictoryWalk = 5;

// A throw's power is this less the power bar's position.
inline constexpr std::int16_t kFullPower = 1000;

inline constexpr std::int16_t kReadyX = 1050;
inline constexpr std::int16_t kThrowY = 100;
inline constexpr std::int16_t kStartScore = 120;
inline constexpr std::int16_t kThrowCost = 10;
} // namespace state

// Rounds to the nearest whole number, ties to the even neighbour, into the
// 16-bit range (values beyond it are held at its ends).
std::int16_t Rounded(double value);

// 16-bit signed addition, wrapping as the hardware would.
std::int16_t Add16(std::int16_t a, std::int16_t b);

// Score minus one throw's cost, held at -32768 instead of wrapping round to a
// large positive score.
std::int16_t ScoreAfterThrow(std::int16_t score);

// The generator: seeded from the clock by Main(); Rnd() gives single-precision
// values in [0, 1).
void SeedRandom(std::uint32_t seed);
float Rnd();

void Main();
void NewGame();

// Closes the play window, if one is open, as the program's own close: the
// first step of NewGame(), and how a game ends without a new one.
void ClosePlayWindow();

// True once the title window was closed from outside: the program is ending
// and no window may be opened any more.
bool ProgramEnded();
void EndProgram();
