/*
 * Steps the opponent's timer handler by hand and compares positions, states and the banner tick by
 * tick, so game time passes without waiting for a clock. A test starts a game with StartGame, may
 * remove the rival or disarm the opponent, and then calls TekiTimer_Timer in a loop. That one
 * handler moves the opponent, its pillow and the rival, and a banner stops the timer that drives
 * it. Any text on the window counts as a banner, so printed() has to stay empty until the game
 * ends.
 */
#include "support.h"

#include "game/opponent.h"
#include "game/player.h"

#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

bool bannerShown(PlayWindow &window)
{
    return !window.printed().isEmpty();
}

// Runs opponent ticks until the game ends; returns the tick of the banner.
int ticksToBanner(PlayWindow &window, int limit = 400)
{
    for (int tick = 1; tick <= limit; ++tick) {
        TekiTimer_Timer();
        if (bannerShown(window))
            return tick;
    }
    // Ticks count from 1, so 0 can only mean that no banner came within the limit.
    return 0;
}

} // namespace

class OpponentTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and data row, failed ones included, so the next
    // StartGame does not meet an old play window.
    void cleanup() { ClosePlayWindow(); }

    void opponentWalksInAndPutsItsPillowDown();
    void pillowFliesItsArcAndEndsTheGame();
    void rivalReachesTheBeloved_data();
    void rivalReachesTheBeloved();
    void disarmedOpponentStaysForTheRestOfTheGame();
    void knockedOutRivalNeverMovesAgain();
    void midAirHitAfterThePillowPassedCancelsTheBanner();
};

void OpponentTest::opponentWalksInAndPutsItsPillowDown()
{
    PlayWindow &window = StartGame();
    Sprite &opponent = window.Image1(3);
    // The opponent walks 5 a tick, so tick 29 leaves it at 150 - 145 = 5. Tick 30 does not move it
    // but puts the pillow at 0, 100; the flight starts a tick later with x 10.
    for (int tick = 1; tick <= 29; ++tick) {
        TekiTimer_Timer();
        QCOMPARE(opponent.Left(), float(150 - 5 * tick));
        QCOMPARE(Vars.TekiState, state::kTekiWalking);
        QCOMPARE(window.Image2(0).Top(), 110.0f);
    }
    TekiTimer_Timer();
    QCOMPARE(opponent.Left(), 5.0f);
    QCOMPARE(Vars.TekiState, state::kTekiInFlight);
    QCOMPARE(window.Image2(0).Left(), 0.0f);
    QCOMPARE(window.Image2(0).Top(), 100.0f);
    TekiTimer_Timer();
    QCOMPARE(opponent.Left(), 5.0f);
    QCOMPARE(Vars.TekiMakuraX, std::int16_t(10));
}

void OpponentTest::pillowFliesItsArcAndEndsTheGame()
{
    PlayWindow &window = StartGame();
    // At speed 6 the rival would end the game on tick 118, before the pillow's banner on tick 137.
    RemoveRival(window);
    int firstTop = 0;
    int lastTop = 0;
    for (int tick = 1; tick <= 136; ++tick) {
        TekiTimer_Timer();
        if (Vars.TekiMakuraY == 30) {
            firstTop = firstTop ? firstTop : tick;
            lastTop = tick;
        }
        if (tick == 135) {
            // The pillow covers 10 a tick from tick 31 on: (135 - 30) * 10 = 1050.
            QCOMPARE(Vars.TekiMakuraX, std::int16_t(1050));
            QCOMPARE(Vars.TekiMakuraY, std::int16_t(84));
        }
        QVERIFY(Vars.TekiMakuraY >= 30);
    }
    QCOMPARE(firstTop, 83);
    QCOMPARE(lastTop, 90);
    QCOMPARE(Vars.TekiMakuraX, std::int16_t(1060));
    QCOMPARE(window.Image2(0).Top(), 86.0f);
    // Arriving and losing are two separate ticks, 136 and 137. The mid-air hit test below relies
    // on this gap.
    QCOMPARE(Vars.TekiState, state::kTekiArrived);
    QVERIFY(!bannerShown(window));

    // 137 ticks of 100 ms: 13.7 s into the game.
    TekiTimer_Timer();
    QCOMPARE(window.printed().value(0).text, QStringLiteral("ゐてて。"));
    QVERIFY(!window.TekiTimer()->isActive());
    QVERIFY(!window.Timer1()->isActive());
    QCOMPARE(Vars.TekiState, state::kTekiArrived);
}

void OpponentTest::rivalReachesTheBeloved_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("left");
    // The rows fit a start at 1000: 177 * 4 = 708 leaves 292, 142 * 5 = 710 leaves 290, 118 * 6 =
    // 708 leaves 292. One tick earlier the rival stood at 295 or more and the game still ran.
    QTest::newRow("speed 4") << 4 << 177 << 292;
    QTest::newRow("speed 5") << 5 << 142 << 290;
    QTest::newRow("speed 6") << 6 << 118 << 292;
}

void OpponentTest::rivalReachesTheBeloved()
{
    QFETCH(int, speed);
    QFETCH(int, tick);
    QFETCH(int, left);
    PlayWindow &window = StartGame();
    Vars.RivalSpeed = std::int16_t(speed);
    // An armed opponent would end the game on tick 137, ahead of the rival at speeds 4 and 5.
    Vars.TekiState = state::kTekiDisarmed;
    QCOMPARE(ticksToBanner(window), tick);
    QCOMPARE(window.Image1(1).Left(), float(left));
    QCOMPARE(window.printed().value(0).text, QStringLiteral("遅かった。"));
    QVERIFY(!window.TekiTimer()->isActive());
}

void OpponentTest::disarmedOpponentStaysForTheRestOfTheGame()
{
    PlayWindow &window = StartGame();
    Vars.RivalSpeed = 4;
    // After 60 ticks the pillow is in mid-flight, 30 ticks past its start, so the test also shows
    // that disarming freezes it in the air.
    for (int tick = 1; tick <= 60; ++tick)
        TekiTimer_Timer();
    Vars.TekiState = state::kTekiDisarmed;
    const float opponentLeft = window.Image1(3).Left();
    const QPointF pillow(window.Image2(0).Left(), window.Image2(0).Top());
    const float rivalLeft = window.Image1(1).Left();
    for (int tick = 1; tick <= 50; ++tick)
        TekiTimer_Timer();
    QCOMPARE(window.Image1(3).Left(), opponentLeft);
    QCOMPARE(QPointF(window.Image2(0).Left(), window.Image2(0).Top()), pillow);
    // The rival is not held up by the disarmed opponent: 50 ticks at speed 4 make 200.
    QCOMPARE(window.Image1(1).Left(), rivalLeft - 200);
    QCOMPARE(Vars.TekiState, state::kTekiDisarmed);
}

void OpponentTest::knockedOutRivalNeverMovesAgain()
{
    PlayWindow &window = StartGame();
    RemoveRival(window);
    Vars.TekiState = state::kTekiDisarmed;
    QCOMPARE(ticksToBanner(window, 1000), 0);
    QCOMPARE(window.Image1(1).Left(), -1000.0f);
    QVERIFY(!window.Image1(1).Visible());
    QVERIFY(window.TekiTimer()->isActive());
}

void OpponentTest::midAirHitAfterThePillowPassedCancelsTheBanner()
{
    PlayWindow &window = StartGame();
    RemoveRival(window);
    for (int tick = 1; tick <= 136; ++tick)
        TekiTimer_Timer();
    QCOMPARE(Vars.TekiState, state::kTekiArrived);

    // A throw of power 20 rises on the spot and meets the pillow at y 95.
    window.VScroll1()->setValue(980);
    Command1_Click();
    Timer1_Timer();
    QCOMPARE(Vars.MyState, state::kMyInFlight);
    Timer1_Timer();
    QCOMPARE(Vars.MyState, state::kMyFalling);
    QCOMPARE(Vars.TekiState, state::kTekiDisarmed);

    // This tick would have been number 137, the one that prints the banner had the opponent not
    // been disarmed.
    TekiTimer_Timer();
    QVERIFY(!bannerShown(window));
    QVERIFY(window.TekiTimer()->isActive());
    // Falling 10 a tick from about y 95, the pillow passes 120 on the third tick, so four are
    // enough to make it ready again.
    for (int tick = 0; tick < 4; ++tick)
        Timer1_Timer();
    QCOMPARE(Vars.MyState, state::kMyReady);
    QVERIFY(!bannerShown(window));
}

QUILLABY_TEST_MAIN(OpponentTest)
#include "tst_opponent.moc"
