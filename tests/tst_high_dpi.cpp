#include "support.h"

#include "game/banner.h"

#include <QTest>

#include <cmath>

namespace {

// Whether every `ratio` × `ratio` block of device pixels inside `area`
// (logical pixels) has one colour: the art was scaled by whole pixels.
bool inWholeBlocks(const QImage &shown, const QRect &area, int ratio)
{
    for (int y = area.top() * ratio; y <= area.bottom() * ratio; y += ratio)
        for (int x = area.left() * ratio; x <= area.right() * ratio; x += ratio)
            for (int dy = 0; dy < ratio; ++dy)
                for (int dx = 0; dx < ratio; ++dx)
                    if (shown.pixel(x + dx, y + dy) != shown.pixel(x, y))
                        return false;
    return true;
}

} // namespace

// Runs with QT_SCALE_FACTOR set by the test's registration (2 and 3).
class HighDpiTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }
    void artComesOutInWholePixels();
    void bannerTextIsDrawnAtFullResolution();
    void fractionalRatiosBecomeWhole_data();
    void fractionalRatiosBecomeWhole();
};

void HighDpiTest::artComesOutInWholePixels()
{
    PlayWindow &window = StartGame();
    const int ratio = int(window.devicePixelRatioF());
    QVERIFY2(ratio >= 2 && ratio == window.devicePixelRatioF(), "run with QT_SCALE_FACTOR=2 or 3");
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(592, 240) * ratio);
    // Positions stay what they are at one pixel per pixel.
    QCOMPARE(window.spriteRect(window.Image1(0)), QRect(543, 168, 32, 64));
    QCOMPARE(window.spriteRect(window.Image2(1)), QRect(518, 220, 32, 16));
    for (Sprite *sprite : {&window.Image1(0), &window.Image1(2), &window.Image1(3), &window.Image2(0)})
        QVERIFY(inWholeBlocks(shown, window.spriteRect(*sprite), ratio));
}

void HighDpiTest::bannerTextIsDrawnAtFullResolution()
{
    PlayWindow &window = StartGame();
    const int ratio = int(window.devicePixelRatioF());
    ShowBanner(kOpponentPillowBanner);
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Glyph edges fall between logical pixels: blocks of one colour would
    // mean the text was drawn at one pixel per pixel and scaled up.
    QVERIFY(!inWholeBlocks(shown, QRect(0, 0, 300, 170), ratio));
}

void HighDpiTest::fractionalRatiosBecomeWhole_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("seen");
    QTest::newRow("1.25") << "1.25" << "ratio=1";
    QTest::newRow("1.5") << "1.5" << "ratio=2";
    QTest::newRow("2") << "2" << "ratio=2";
    QTest::newRow("2.75") << "2.75" << "ratio=3";
}

void HighDpiTest::fractionalRatiosBecomeWhole()
{
    QFETCH(QString, asked);
    QFETCH(QString, seen);
    const ChildRun run = RunChild(QStringLiteral("ratio"), {{QStringLiteral("QT_SCALE_FACTOR"), asked}});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0).trimmed(), seen);
}

QUILLABY_TEST_MAIN(HighDpiTest)
#include "tst_high_dpi.moc"
