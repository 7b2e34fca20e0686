#include "support.h"

#include "game/opponent.h"
#include "game/player.h"

#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <map>

namespace {

// A click of the throw button with the power bar at `bar`, just before the
// ticks of a step.
struct Click {
    int step;
    int bar;
};

struct Ending {
    QString banner; // the first large line, empty when no banner came
    int step = 0;   // the step that showed it
};

// Plays a whole game as the two timers would drive it: a step is one player
// tick (50 ms); every second step the opponent tick (100 ms) follows it.
Ending replay(int rivalSpeed, const QList<Click> &clicks, int steps = 600)
{
    PlayWindow &window = StartGame();
    Vars.RivalSpeed = std::int16_t(rivalSpeed);
    std::map<int, int> barAt;
    for (const Click &click : clicks)
        barAt[click.step] = click.bar;
    for (int step = 1; step <= steps; ++step) {
        if (auto click = barAt.find(step); click != barAt.end()) {
            window.VScroll1()->setValue(click->second);
            Command1_Click();
        }
        if (window.Timer1()->isActive())
            Timer1_Timer();
        if (step % 2 == 0 && window.TekiTimer()->isActive())
            TekiTimer_Timer();
        if (!window.printed().isEmpty())
            return {window.printed().first().text, step};
    }
    return {QString(), steps};
}

// The player keeps pressing the button from `from` on; presses during a
// throw are ignored.
QList<Click> hammering(int from, int bar, int until = 600)
{
    QList<Click> clicks;
    for (int step = from; step < until; ++step)
        clicks.append({step, bar});
    return clicks;
}

} // namespace

Q_DECLARE_METATYPE(Click)

class WholeGameTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { CloseGame(); }
    void game_data();
    void game();
};

void WholeGameTest::game_data()
{
    QTest::addColumn<int>("rivalSpeed");
    QTest::addColumn<QList<Click>>("clicks");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("myState");
    QTest::addColumn<int>("tekiState");
    QTest::addColumn<int>("score");

    // Left alone, the opponent's pillow arrives at 13.7 s, unless a fast
    // rival reaches the beloved first.
    QTest::newRow("left alone, speed 4") << 4 << QList<Click>{} << "ゐてて。" << 274 << 1 << 3 << 120;
    QTest::newRow("left alone, speed 5") << 5 << QList<Click>{} << "ゐてて。" << 274 << 1 << 3 << 120;
    QTest::newRow("left alone, speed 6") << 6 << QList<Click>{} << "遅かった。" << 236 << 1 << 2 << 120;
    // A throw at step 90 meets the opponent's pillow in mid-air; the next
    // one lands on the opponent and the walk reaches the beloved.
    QTest::newRow("win") << 4 << hammering(90, 300) << "結ばれた。" << 316 << 5 << -1 << 100;
    // The same game against a faster rival: the walk is overtaken.
    QTest::newRow("late win lost to the rival") << 5 << hammering(90, 300) << "遅かった。" << 284 << 5
                                                << -1 << 100;
    // The first throw knocks the rival out, the second comes down on the beloved.
    QTest::newRow("own pillow on the beloved") << 4 << QList<Click>{{1, 500}, {10, 500}} << "嗚呼、"
                                               << 108 << 2 << 2 << 100;
    // Thrown on the spot just as the opponent's pillow arrives: it never lands.
    QTest::newRow("mid-air hit cancels the pillow's arrival")
        << 4 << QList<Click>{{271, 980}} << "遅かった。" << 354 << 1 << -1 << 110;
}

void WholeGameTest::game()
{
    QFETCH(int, rivalSpeed);
    QFETCH(QList<Click>, clicks);
    QFETCH(QString, banner);
    QFETCH(int, step);
    QFETCH(int, myState);
    QFETCH(int, tekiState);
    QFETCH(int, score);
    const Ending ending = replay(rivalSpeed, clicks);
    QCOMPARE(ending.banner, banner);
    QCOMPARE(ending.step, step);
    QCOMPARE(int(Vars.MyState), myState);
    QCOMPARE(int(Vars.TekiState), tekiState);
    QCOMPARE(int(Vars.Score), score);
    QVERIFY(!Form1->Timer1()->isActive());
    QVERIFY(!Form1->TekiTimer()->isActive());
}

QUILLABY_TEST_MAIN(WholeGameTest)
#include "tst_whole_game.moc"
