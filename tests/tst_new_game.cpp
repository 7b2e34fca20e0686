#include "support.h"

#include "game/banner.h"
#include "game/player.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <set>

namespace {

struct SpriteState {
    float left, top;
    bool visible;
    bool operator==(const SpriteState &) const = default;
};

// Everything of a game's start that a player or a rule can see.
struct Scene {
    std::array<SpriteState, 6> sprites;
    std::int16_t tekiState, tekiMakuraY, tekiMakuraX, myState, myMakuraY, myMakuraX, score;
    int barValue;
    int timer1, tekiTimer;
    bool timersRunning;
    qsizetype printedRuns;
    QPointF textPosition;
    double scaleWidth, scaleHeight;
    bool operator==(const Scene &) const = default;
};

Scene sceneOf(PlayWindow &w)
{
    auto sprite = [](const Sprite &s) { return SpriteState{s.Left(), s.Top(), s.Visible()}; };
    return Scene{
        {sprite(w.Image1(0)), sprite(w.Image1(1)), sprite(w.Image1(2)), sprite(w.Image1(3)),
         sprite(w.Image2(0)), sprite(w.Image2(1))},
        Vars.TekiState, Vars.TekiMakuraY, Vars.TekiMakuraX, Vars.MyState, Vars.MyMakuraY,
        Vars.MyMakuraX, Vars.Score,
        w.VScroll1()->value(),
        w.Timer1()->interval(), w.TekiTimer()->interval(),
        w.Timer1()->isActive() && w.TekiTimer()->isActive(),
        w.printed().size(), w.textPosition(),
        w.scaleWidth(), w.scaleHeight()};
}

const Scene kStartingScene{
    {SpriteState{1100, 84, true}, {1000, 84, true}, {float(1800 / 7.4), 84, true}, {150, 84, true},
     {0, 110, true}, {1050, 110, true}},
    1, 100, 0, 1, 100, 1050, 120,
    1000, 50, 100, true, 0, QPointF(0, 0), 1200, 120};

// Plays a game into a state far from its start: bar moved, a throw under
// way, the rival knocked out, the opponent hidden and a banner printed.
void messUp(PlayWindow &w)
{
    w.VScroll1()->setValue(300);
    Command1_Click();
    for (int tick = 0; tick < 20; ++tick)
        Timer1_Timer();
    RemoveRival(w);
    w.Image1(3).SetVisible(false);
    ShowBanner(kBelovedBanner);
}

} // namespace

class NewGameTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }

    void rounding_data();
    void rounding();
    void sixteenBitArithmetic();
    void randomValuesStayBelowOne();
    void everyGameStartsFromTheSameScene();
    void rivalSpeedIsDrawnOncePerGame();
};

void NewGameTest::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("2.5 to even 2") << 2.5 << 2;
    QTest::newRow("3.5 to even 4") << 3.5 << 4;
    QTest::newRow("-2.5 to even -2") << -2.5 << -2;
    QTest::newRow("-0.5 to 0") << -0.5 << 0;
    QTest::newRow("1048.5 to 1048") << 1048.5 << 1048;
    QTest::newRow("just above half") << 2.5000001 << 3;
    QTest::newRow("beloved's left") << double(float(1800 / 7.4)) << 243;
    QTest::newRow("held at the top") << 1e9 << 32767;
    QTest::newRow("held at the bottom") << -1e9 << -32768;
}

void NewGameTest::rounding()
{
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(int(Rounded(value)), expected);
}

void NewGameTest::sixteenBitArithmetic()
{
    QCOMPARE(Add16(32767, 1), std::int16_t(-32768));
    QCOMPARE(Add16(-32768, -1), std::int16_t(32767));
    QCOMPARE(Add16(1050, -17), std::int16_t(1033));

    QCOMPARE(ScoreAfterThrow(120), std::int16_t(110));
    QCOMPARE(ScoreAfterThrow(0), std::int16_t(-10));
    QCOMPARE(ScoreAfterThrow(-32758), std::int16_t(-32768));
    QCOMPARE(ScoreAfterThrow(-32760), std::int16_t(-32768));
    QCOMPARE(ScoreAfterThrow(-32768), std::int16_t(-32768));
}

void NewGameTest::randomValuesStayBelowOne()
{
    SeedRandom(7);
    float highest = 0;
    for (int i = 0; i < 200000; ++i) {
        const float r = Rnd();
        QVERIFY(r >= 0.0f && r < 1.0f);
        highest = std::max(highest, r);
    }
    QVERIFY(highest > 0.999f);
    // The largest value the generator can give still draws speed 6, not 7.
    QCOMPARE(int(std::floor(double(1.0f - 0x1p-24f) * 3.0 + 4.0)), 6);
}

void NewGameTest::everyGameStartsFromTheSameScene()
{
    PlayWindow *first = &StartGame();
    QCOMPARE(sceneOf(*first), kStartingScene);
    QVERIFY(first->isVisible());

    for (int game = 2; game <= 4; ++game) {
        messUp(*Form1);
        const std::int16_t power = Vars.MyPower;
        const std::int16_t count = Vars.MyCount;
        const QPointer<PlayWindow> previous = Form1;
        PlayWindow &next = CloseAndStartNext();
        QVERIFY(!previous);
        QCOMPARE(sceneOf(next), kStartingScene);
        QCOMPARE(next.focusWidget(), next.VScroll1());
        // The only variables carried over are those a throw sets before use.
        QCOMPARE(Vars.MyPower, power);
        QCOMPARE(Vars.MyCount, count);
    }
}

void NewGameTest::rivalSpeedIsDrawnOncePerGame()
{
    std::set<int> speeds;
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        StartGame(seed);
        const int speed = Vars.RivalSpeed;
        QVERIFY2(speed >= 4 && speed <= 6, qPrintable(QString::number(speed)));
        speeds.insert(speed);
        // Play on: nothing in a game draws the speed again.
        Command1_Click();
        for (int tick = 0; tick < 10; ++tick)
            Timer1_Timer();
        QVERIFY(Vars.RivalSpeed == speed || Vars.RivalSpeed == 0);
        ClosePlayWindow();
    }
    QCOMPARE(speeds, (std::set<int>{4, 5, 6}));
}

QUILLABY_TEST_MAIN(NewGameTest)
#include "tst_new_game.moc"
