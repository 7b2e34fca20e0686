#include "support.h"

#include "game/banner.h"
#include "game/player.h"
#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

class ClosePathsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }

    void playWindowCloseBringsTitleAndNewGame_data();
    void playWindowCloseBringsTitleAndNewGame();
    void programsOwnCloseDoesNothingMore();
    void titleCloseEndsTheProcess_data();
    void titleCloseEndsTheProcess();
};

void ClosePathsTest::playWindowCloseBringsTitleAndNewGame_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("frozen");
    QTest::newRow("right after opening") << 0 << false;
    QTest::newRow("throw in flight") << 30 << false;
    QTest::newRow("frozen after a banner") << 5 << true;
}

void ClosePathsTest::playWindowCloseBringsTitleAndNewGame()
{
    QFETCH(int, ticks);
    QFETCH(bool, frozen);
    PlayWindow &old = StartGame();
    old.VScroll1()->setValue(500);
    Command1_Click();
    for (int tick = 0; tick < ticks; ++tick)
        Timer1_Timer();
    if (frozen)
        ShowBanner(kVictoryBanner);

    const QPointer<PlayWindow> oldWindow = &old;
    TitleClicker clicker;
    old.close();
    // Gone at once, before anything else runs.
    QVERIFY(!old.isVisible());
    QVERIFY(!old.Timer1()->isActive());
    QVERIFY(!old.TekiTimer()->isActive());
    QCOMPARE(clicker.titlesSeen(), 0);

    QTRY_VERIFY(Form1 && Form1 != oldWindow);
    QVERIFY(!oldWindow);
    QCOMPARE(clicker.titlesSeen(), 1);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect title = clicker.titleFrames().value(0);
    QCOMPARE(title.topLeft(), CenteredPosition(screen, title.size()));
    QVERIFY(Form1->isVisible());
    QCOMPARE(Form1->frameGeometry().topLeft(), CenteredPosition(screen, Form1->frameGeometry().size()));
    QCOMPARE(Form1->VScroll1()->value(), 1000);
    QVERIFY(Form1->printed().isEmpty());
    QVERIFY(!ProgramEnded());
}

void ClosePathsTest::programsOwnCloseDoesNothingMore()
{
    StartGame();
    TitleClicker clicker;
    ClosePlayWindow();
    QTest::qWait(20);
    QCOMPARE(clicker.titlesSeen(), 0);
    QVERIFY(!Form1);
}

void ClosePathsTest::titleCloseEndsTheProcess_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("seen");
    QTest::newRow("at start-up") << "title-at-start" << "titles=1 games=0 windows=0";
    QTest::newRow("after a game") << "title-after-game" << "titles=2 games=1 windows=0";
    QTest::newRow("after a frozen game") << "title-after-banner" << "titles=2 games=1 windows=0";
}

void ClosePathsTest::titleCloseEndsTheProcess()
{
    QFETCH(QString, scenario);
    QFETCH(QString, seen);
    const ChildRun run = RunChild(scenario);
    QVERIFY(run.finished);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out.trimmed(), seen);
}

QUILLABY_TEST_MAIN(ClosePathsTest)
#include "tst_close_paths.moc"
