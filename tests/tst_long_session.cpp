#include "support.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Ways to end a game, cycled through game after game.
struct Script {
    int rivalSpeed;
    QList<Click> clicks;
};

const QList<Script> &scripts()
{
    static const QList<Script> all{
        {4, {}},                           // the opponent's pillow arrives
        {6, {}},                           // the rival arrives
        {4, Hammering(90, 300)},           // a win
        {4, {{1, 500}, {10, 500}}},        // own pillow on the beloved
        {4, {{271, 980}}},                 // mid-air hit, then the rival
    };
    return all;
}

// Bytes the program holds on the heap, where the C library tells; 0 where it
// does not, and under AddressSanitizer, whose own leak check stands in.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapMeasured = true;
std::size_t heapInUse() { return mallinfo2().uordblks; }
#else
constexpr bool kHeapMeasured = false;
std::size_t heapInUse() { return 0; }
#endif

// glibc keeps up to seven freed chunks of each small size in a cache of each
// thread's, and mallinfo2 counts them as in use: with that cache on, the heap
// measured at two moments differs by what happened to be freed last, tens of
// kilobytes with Qt 6.8 (Debian 13: 0 to 28 KB over the 500 games measured,
// and within 200 bytes with the cache off). So the heap is measured with it off,
// which only the environment can ask of glibc before the program starts.
bool chunkCacheOff()
{
    return qEnvironmentVariable("GLIBC_TUNABLES").split(QLatin1Char(':')).contains(
        QLatin1String("glibc.malloc.tcache_count=0"));
}

} // namespace

class LongSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }
    void hundredsOfGamesLeaveNothingBehind();
};

void LongSessionTest::hundredsOfGamesLeaveNothingBehind()
{
    // Qt's font and style caches fill over the first several hundred games
    // (seen here: about 70 KB by game 750, then flat); after that a game must
    // cost nothing. Keeping one small object a game shows as 32 bytes or more
    // a game (the least chunk glibc hands out): the bound is half that, far
    // above what the heap's figure moves by without a leak (a few hundred
    // bytes over the 500 games), so that such an object fails every run.
    if (kHeapMeasured)
        QVERIFY2(chunkCacheOff(), "the heap is measured with GLIBC_TUNABLES=glibc.malloc.tcache_count=0, "
                                  "which ctest sets: run it so");
    constexpr int kGames = 1500;
    constexpr int kMeasured = 500;
    constexpr std::size_t kAllowedPerGame = 16;
    PlayWindow *window = &StartGame();
    qsizetype widgetsPerGame = 0;
    std::size_t heapBefore = 0;
    for (int game = 1; game <= kGames; ++game) {
        const Script &script = scripts().at(game % scripts().size());
        Vars.RivalSpeed = std::int16_t(script.rivalSpeed);
        const Ending ending = PlayOut(*window, script.clicks);
        QVERIFY2(!ending.banner.isEmpty(), qPrintable(QStringLiteral("game %1 did not end").arg(game)));

        const QPointer<PlayWindow> finished = window;
        const QPointer<QTimer> playerTimer = window->Timer1();
        const QPointer<QTimer> opponentTimer = window->TekiTimer();
        window = &CloseAndStartNext();
        QVERIFY(!finished);
        QVERIFY(!playerTimer && !opponentTimer);

        // Only the new game's window and its controls exist.
        QCOMPARE(QApplication::topLevelWidgets().size(), 1);
        const qsizetype widgets = QApplication::allWidgets().size();
        if (game == 1)
            widgetsPerGame = widgets;
        QCOMPARE(widgets, widgetsPerGame);

        if (game == kGames - kMeasured)
            heapBefore = heapInUse();
    }
    const std::size_t heapAtEnd = heapInUse();
    const std::size_t growth = heapAtEnd > heapBefore ? heapAtEnd - heapBefore : 0;
    QVERIFY2(growth < kMeasured * kAllowedPerGame,
             qPrintable(QStringLiteral("heap grew by %1 bytes over the last %2 games").arg(growth).arg(kMeasured)));
}

QUILLABY_TEST_MAIN(LongSessionTest)
#include "tst_long_session.moc"
