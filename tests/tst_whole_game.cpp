#include "support.h"

#include <QTest>
#include <QTimer>

class WholeGameTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }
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
    QTest::newRow("win") << 4 << Hammering(90, 300) << "結ばれた。" << 316 << 5 << -1 << 100;
    // The same game against a faster rival: the walk is overtaken.
    QTest::newRow("late win lost to the rival") << 5 << Hammering(90, 300) << "遅かった。" << 284 << 5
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
    const Ending ending = Replay(rivalSpeed, clicks);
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
