/*
 * Follows the player's pillow from the click to the end of the throw and checks its path, its
 * hits, the score and the banners. A test sets up the field, throws with a chosen power through
 * throwWith, and steps Timer1_Timer by hand, mostly with tickUntil, until a state or banner
 * appears. The opponent's timer handler is not called here, so the opponent and the rival stay
 * where the setup put them. Positions are kept both in Vars and in the sprites, and the tests set
 * or read whichever of the two matters. A click counts only while the pillow is ready, so a throw
 * must end before the next one.
 */
#include "support.h"

#include "game/banner.h"
#include "game/player.h"

#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

void throwWith(PlayWindow &window, int power)
{
    // The bar runs against the power, 400 for power 600, and must be set before the click handler
    // reads it.
    window.VScroll1()->setValue(BarValueFor(power));
    Command1_Click();
}

// A field where only the pillow's own flight matters: no rival, and the
// opponent's pillow far from anything the player's can meet.
PlayWindow &quietField()
{
    PlayWindow &window = StartGame();
    // Other tests start with the rival at 1000, where strong throws would hit it within a few
    // ticks.
    RemoveRival(window);
    Vars.TekiMakuraX = -1000;
    Vars.TekiMakuraY = -1000;
    return window;
}

// Runs player ticks until `done` holds; returns the tick it first held on,
// or 0 when it did not within `limit` ticks.
int tickUntil(const std::function<bool()> &done, int limit = 400)
{
    // The condition is asked once after each tick and not before the first, so one that already
    // holds still costs a tick. Callers may rely on this to record a value per tick.
    for (int tick = 1; tick <= limit; ++tick) {
        Timer1_Timer();
        if (done())
            return tick;
    }
    return 0;
}

bool bannerShown(PlayWindow &window)
{
    return !window.printed().isEmpty();
}

} // namespace

class ThrowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }

    void shapeOfAThrow();
    void stepForEachPower_data();
    void stepForEachPower();
    void fullPowerLeavesTheFieldOnTick68();
    void powersBelowTenOnlyReadyThePillow_data();
    void powersBelowTenOnlyReadyThePillow();
    void clicksDuringAThrowAreIgnored();
    void powersThatBeatTheOpponent_data();
    void powersThatBeatTheOpponent();
    void powersThatComeDownOnTheBeloved_data();
    void powersThatComeDownOnTheBeloved();
    void rivalKnockOut_data();
    void rivalKnockOut();
    void midAirHitDropsBothPillows();
    void fallingPillowKnocksOutTheRivalAndFallsOn();
    void fallingPillowOnTheBelovedEndsTheGame();
    void victoryWalkEndsOnItsSeventyNinthTick();
    void victoryShowsANegativeScore();
    void scoreStopsAtTheBottomOfItsRange();
    void throwButtonAfterABanner();
};

void ThrowTest::shapeOfAThrow()
{
    // Power 10 keeps x at 1050, so the arc is all there is to see.
    PlayWindow &window = quietField();
    throwWith(window, 10);
    QCOMPARE(Vars.Score, std::int16_t(110));
    // The leading 0 only fills index 0, so that heights[n] is the height after tick n.
    QList<int> heights{0};
    while (Vars.MyState == state::kMyInFlight) {
        Timer1_Timer();
        heights.append(int(window.Image2(1).Top()));
        QCOMPARE(Vars.MyMakuraX, std::int16_t(1050));
    }
    QCOMPARE(heights.size() - 1, 104);
    QCOMPARE(heights[1], 98);
    QCOMPARE(heights[43], 31);
    // The arc is flat at its top for seven ticks, 44 to 50, with 31 on either side.
    for (int tick = 44; tick <= 50; ++tick)
        QCOMPARE(heights[tick], 30);
    QCOMPARE(heights[51], 31);
    QCOMPARE(heights[94], 99);
    QCOMPARE(heights[95], 102);
    // 120 is still on the field: only more than 120 ends the throw.
    QCOMPARE(heights[103], 120);
    // Tick 104 passes 120 and puts the pillow back on its ready spot.
    QCOMPARE(heights[104], 100);
    QCOMPARE(Vars.MyMakuraY, std::int16_t(100));
    // The tick counter must be back at 0, or the next throw would start in the middle of its arc.
    QCOMPARE(Vars.MyCount, std::int16_t(0));
    QCOMPARE(window.Image2(1).Left(), 1050.0f);
}

void ThrowTest::stepForEachPower_data()
{
    QTest::addColumn<int>("power");
    QTest::addColumn<int>("step");
    // The rows fit power / 60 rounded to a whole number, with halves going to the even one: 30 /
    // 60 = 0.5 gives 0, 90 / 60 = 1.5 gives 2, 150 / 60 = 2.5 gives 2 and 690 / 60 = 11.5 gives
    // 12. Rounding halves up would break the rows for 30, 150, 630 and 750.
    for (auto [power, step] : std::initializer_list<std::pair<int, int>>{
             {10, 0}, {30, 0}, {31, 1}, {89, 1}, {90, 2}, {150, 2}, {630, 10}, {631, 11},
             {689, 11}, {690, 12}, {750, 12}, {991, 17}, {1000, 17}})
        QTest::addRow("power %d", power) << power << step;
}

void ThrowTest::stepForEachPower()
{
    QFETCH(int, power);
    QFETCH(int, step);
    quietField();
    throwWith(*Form1, power);
    for (int tick = 1; tick <= 20; ++tick) {
        Timer1_Timer();
        // Checking every tick shows that the step stays the same all through the flight.
        QCOMPARE(int(Vars.MyMakuraX), 1050 - tick * step);
    }
}

void ThrowTest::fullPowerLeavesTheFieldOnTick68()
{
    quietField();
    throwWith(*Form1, 1000);
    QList<int> xs;
    const int ended = tickUntil([&] {
        // Runs once per tick, so the entry at index 66 belongs to tick 67.
        xs.append(Form1->Image2(1).Left());
        return Vars.MyState == state::kMyReady;
    });
    QCOMPARE(ended, 68);
    // 1050 - 67 * 17 = -89 is still on the field; the next step, -106, ends the throw.
    QCOMPARE(xs.at(66), -89);
    // The sprite was put at -106 before the throw ended and went back.
    QCOMPARE(Vars.MyMakuraX, std::int16_t(1050));
}

void ThrowTest::powersBelowTenOnlyReadyThePillow_data()
{
    QTest::addColumn<int>("power");
    QTest::newRow("0") << 0;
    QTest::newRow("5") << 5;
    QTest::newRow("9") << 9;
}

void ThrowTest::powersBelowTenOnlyReadyThePillow()
{
    QFETCH(int, power);
    PlayWindow &window = StartGame();
    // The pillow begins on the floor at 110, and the first click lifts it to 100 even if it is too
    // weak to throw.
    QCOMPARE(window.Image2(1).Top(), 110.0f);
    throwWith(window, power);
    QCOMPARE(Vars.MyState, state::kMyReady);
    QCOMPARE(Vars.Score, std::int16_t(120));
    // The power is stored although no throw follows and no points are taken.
    QCOMPARE(int(Vars.MyPower), power);
    QCOMPARE(window.Image2(1).Left(), 1050.0f);
    QCOMPARE(window.Image2(1).Top(), 100.0f);
    Timer1_Timer();
    QCOMPARE(window.Image2(1).Top(), 100.0f);
}

void ThrowTest::clicksDuringAThrowAreIgnored()
{
    PlayWindow &window = quietField();
    throwWith(window, 400);
    Timer1_Timer();
    throwWith(window, 900);
    QCOMPARE(Vars.MyPower, std::int16_t(400));
    QCOMPARE(Vars.Score, std::int16_t(110));
    // One tick has passed, and the second click neither restarted the flight nor moved it on.
    QCOMPARE(Vars.MyCount, std::int16_t(1));
}

void ThrowTest::powersThatBeatTheOpponent_data()
{
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("winningTick");
    // Powers 690 to 750 step 12 a tick and win at x 1050 - 86 * 12 = 18; powers 631 to 689 step 11
    // and win at 1050 - 93 * 11 = 27. Steps 10 and 13 miss. A winning tick of 0 stands for no win.
    QTest::newRow("bar 250, power 750") << 250 << 86;
    QTest::newRow("bar 310, power 690") << 310 << 86;
    QTest::newRow("bar 311, power 689") << 311 << 93;
    QTest::newRow("bar 369, power 631") << 369 << 93;
    QTest::newRow("bar 249, power 751: too far") << 249 << 0;
    QTest::newRow("bar 370, power 630: too short") << 370 << 0;
}

void ThrowTest::powersThatBeatTheOpponent()
{
    QFETCH(int, bar);
    QFETCH(int, winningTick);
    PlayWindow &window = quietField();
    window.VScroll1()->setValue(bar);
    Command1_Click();
    // Waiting for either state lets the throws that miss finish too, instead of running to the
    // limit.
    const int tick = tickUntil([] {
        return Vars.MyState == state::kMyVictoryWalk || Vars.MyState == state::kMyReady;
    });
    if (winningTick == 0) {
        QCOMPARE(Vars.MyState, state::kMyReady);
        QVERIFY(window.Image1(3).Visible());
        return;
    }
    QCOMPARE(tick, winningTick);
    QCOMPARE(Vars.MyState, state::kMyVictoryWalk);
    QVERIFY(!window.Image1(3).Visible());
    // The win only starts the walk; its banner comes when the walk is over.
    QVERIFY(!bannerShown(window));
}

void ThrowTest::powersThatComeDownOnTheBeloved_data()
{
    QTest::addColumn<int>("power");
    QTest::addColumn<bool>("hits");
    // Only steps 8 and 9 come down on the beloved. By the rounding of power / 60, 449 gives 7.48
    // and step 7, while 450 gives 7.5 and step 8; at the other end 569 gives step 9 and 570 gives
    // 9.5 and step 10.
    QTest::newRow("449, step 7") << 449 << false;
    QTest::newRow("450, step 8") << 450 << true;
    QTest::newRow("510, step 8") << 510 << true;
    QTest::newRow("569, step 9") << 569 << true;
    QTest::newRow("570, step 10") << 570 << false;
}

void ThrowTest::powersThatComeDownOnTheBeloved()
{
    QFETCH(int, power);
    QFETCH(bool, hits);
    PlayWindow &window = quietField();
    throwWith(window, power);
    // A hit leaves MyState in flight, so the banner has to be a stop condition of its own.
    tickUntil([&] { return Vars.MyState == state::kMyReady || bannerShown(window); });
    QCOMPARE(bannerShown(window), hits);
    if (!hits)
        return;
    QCOMPARE(window.printed().at(0).text, QStringLiteral("嗚呼、"));
    QVERIFY(!window.Timer1()->isActive());
    QVERIFY(!window.TekiTimer()->isActive());
    QCOMPARE(Vars.MyState, state::kMyInFlight);
}

void ThrowTest::rivalKnockOut_data()
{
    QTest::addColumn<int>("power");
    QTest::addColumn<int>("tick");
    // Contact needs the pillow low and close to the rival: power 1000 is at 1033 after one tick
    // and misses, then at 1016 and hits. Power 150 steps 2 and gets to 1016 only on tick 17, when
    // the arc has already carried it too high.
    QTest::newRow("power 1000, x 1016") << 1000 << 2;
    QTest::newRow("power 700, x 1014") << 700 << 3;
    QTest::newRow("power 200, x 1017 at y 75") << 200 << 11;
    QTest::newRow("power 150 never reaches it low") << 150 << 0;
}

void ThrowTest::rivalKnockOut()
{
    QFETCH(int, power);
    QFETCH(int, tick);
    PlayWindow &window = StartGame();
    Sprite &rival = window.Image1(1);
    throwWith(window, power);
    const int hit = tickUntil([] { return Vars.RivalSpeed == 0 || Vars.MyState == state::kMyReady; });
    if (tick == 0) {
        QVERIFY(Vars.RivalSpeed != 0);
        QVERIFY(rival.Visible());
        return;
    }
    QCOMPARE(hit, tick);
    QCOMPARE(Vars.RivalSpeed, std::int16_t(0));
    QVERIFY(!rival.Visible());
    QCOMPARE(rival.Left(), -1000.0f);
    // The pillow goes back to its ready spot; the throw has cost its 10.
    QCOMPARE(Vars.MyState, state::kMyReady);
    QCOMPARE(window.Image2(1).Left(), 1050.0f);
    QCOMPARE(window.Image2(1).Top(), 100.0f);
    QCOMPARE(Vars.Score, std::int16_t(110));
}

void ThrowTest::midAirHitDropsBothPillows()
{
    PlayWindow &window = quietField();
    Vars.TekiState = state::kTekiInFlight;
    // Step 10 brings the player's pillow to x 1040, y 98 on its first tick, right beside this one.
    Vars.TekiMakuraX = 1040;
    Vars.TekiMakuraY = 95;
    window.TekiMakuraPut();
    throwWith(window, 600);
    Timer1_Timer();
    QCOMPARE(Vars.MyState, state::kMyFalling);
    QCOMPARE(Vars.TekiState, state::kTekiDisarmed);

    // After the hit Timer1_Timer moves both pillows down 10 a tick: 98 becomes 108 and 118, 95
    // becomes 105 and 115. The third tick takes the player's past 120, which ends the fall for
    // both.
    const QList<std::pair<int, int>> falls{{108, 105}, {118, 115}};
    for (auto [mine, theirs] : falls) {
        Timer1_Timer();
        QCOMPARE(window.Image2(1).Top(), float(mine));
        QCOMPARE(window.Image2(0).Top(), float(theirs));
        QCOMPARE(Vars.MyState, state::kMyFalling);
    }
    Timer1_Timer();
    QCOMPARE(Vars.MyState, state::kMyReady);
    // Only the position in Vars is moved off the field; the sprite stays where it landed.
    QCOMPARE(Vars.TekiMakuraX, std::int16_t(-100));
    QCOMPARE(Vars.TekiState, state::kTekiDisarmed);
    QCOMPARE(window.Image2(1).Left(), 1050.0f);
    QCOMPARE(window.Image2(1).Top(), 100.0f);
    // The opponent's pillow lies where it fell, at the bottom edge.
    QCOMPARE(window.Image2(0).Left(), 1040.0f);
    QCOMPARE(window.Image2(0).Top(), 125.0f);
}

void ThrowTest::fallingPillowKnocksOutTheRivalAndFallsOn()
{
    PlayWindow &window = StartGame();
    // The first tick takes the player's pillow to 1033, y 98, near enough to both the rival and
    // the opponent's pillow to hit the two at once.
    window.Image1(1).SetLeft(1020);
    Vars.TekiState = state::kTekiInFlight;
    Vars.TekiMakuraX = 1017;
    Vars.TekiMakuraY = 95;
    throwWith(window, 1000);
    Timer1_Timer();
    QCOMPARE(Vars.RivalSpeed, std::int16_t(0));
    QVERIFY(!window.Image1(1).Visible());
    // Hitting the rival alone would make the pillow ready at once. With the mid-air hit in the
    // same tick it falls instead: 108, 118, then past 120 on the third tick.
    QCOMPARE(Vars.MyState, state::kMyFalling);
    QCOMPARE(tickUntil([] { return Vars.MyState == state::kMyReady; }), 3);
}

void ThrowTest::fallingPillowOnTheBelovedEndsTheGame()
{
    PlayWindow &window = quietField();
    // Both pillows met high above the beloved and are coming down on her.
    Vars.MyState = state::kMyFalling;
    Vars.MyMakuraX = 250;
    Vars.MyMakuraY = 60;
    // At y 70 the pillow is still above her; at 80 it touches.
    QCOMPARE(tickUntil([&] { return bannerShown(window); }), 2);
    QCOMPARE(Vars.MyMakuraY, std::int16_t(80));
    QCOMPARE(window.printed().at(0).text, QStringLiteral("嗚呼、"));
    QVERIFY(!window.Timer1()->isActive());
}

void ThrowTest::victoryWalkEndsOnItsSeventyNinthTick()
{
    PlayWindow &window = quietField();
    throwWith(window, 700);
    QCOMPARE(tickUntil([] { return Vars.MyState == state::kMyVictoryWalk; }), 86);
    // tickUntil counts from 1 again, so the 79 ticks are those of the walk alone.
    QCOMPARE(tickUntil([&] { return bannerShown(window); }), 79);
    QCOMPARE(window.Image1(0).Left(), 310.0f);
    QVERIFY(!window.Timer1()->isActive());
    QVERIFY(!window.TekiTimer()->isActive());
    QCOMPARE(window.printed().at(0).text, QStringLiteral("結ばれた。"));
    // The label and the number are separate runs, at index 1 and 2.
    QCOMPARE(window.printed().at(1).text + window.printed().at(2).text, QStringLiteral("Score= 110 "));
}

void ThrowTest::victoryShowsANegativeScore()
{
    PlayWindow &window = quietField();
    for (int throwNumber = 1; throwNumber <= 12; ++throwNumber) {
        // Power 10 goes straight up and comes back to its own spot, so each throw costs 10 points
        // and changes nothing else. Twelve of them use up the 120.
        throwWith(window, 10);
        QCOMPARE(tickUntil([] { return Vars.MyState == state::kMyReady; }), 104);
    }
    QCOMPARE(Vars.Score, std::int16_t(0));
    throwWith(window, 700);
    QCOMPARE(Vars.Score, std::int16_t(-10));
    tickUntil([&] { return bannerShown(window); });
    QCOMPARE(window.printed().at(2).text, QStringLiteral("-10 "));
}

void ThrowTest::scoreStopsAtTheBottomOfItsRange()
{
    PlayWindow &window = quietField();
    Vars.Score = -32755;
    // -32755 - 10 = -32765 still fits; the next throw would give -32775 and is held at -32768, the
    // lowest 16-bit value.
    const QList<int> expected{-32765, -32768, -32768};
    for (int score : expected) {
        throwWith(window, 10);
        QCOMPARE(int(Vars.Score), score);
        // The throw has to finish, since a click during the flight would not touch the score.
        tickUntil([] { return Vars.MyState == state::kMyReady; });
    }
}

void ThrowTest::throwButtonAfterABanner()
{
    PlayWindow &window = StartGame();
    // The banner stops both timers, and the checks below show that a throw does not start them
    // again.
    ShowBanner(kRivalBanner);
    const QRect opponentAt = window.spriteRect(window.Image1(3));
    throwWith(window, 500);
    QCOMPARE(Vars.MyState, state::kMyInFlight);
    QCOMPARE(Vars.Score, std::int16_t(110));
    // The pillow moved from the floor to its ready spot; nothing else moves.
    QCOMPARE(window.Image2(1).Top(), 100.0f);
    QVERIFY(!window.Timer1()->isActive());
    QVERIFY(!window.TekiTimer()->isActive());
    QCOMPARE(window.spriteRect(window.Image1(3)), opponentAt);
    throwWith(window, 800);
    // With no ticks the first throw never lands, so MyState stays in flight and this click is
    // ignored.
    QCOMPARE(Vars.MyPower, std::int16_t(500));
}

QUILLABY_TEST_MAIN(ThrowTest)
#include "tst_throw.moc"
