#include "support.h"

#include "game/banner.h"
#include "ui/banner_fonts.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(const BannerRow *)

namespace {

QFont fontOf(const QString &face, int pointSize)
{
    QFont font;
    font.setFamilies(FontFamiliesFor(face));
    font.setPointSize(pointSize);
    return font;
}

const QString kMincho = QStringLiteral("ＭＳ Ｐ明朝");
const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");

} // namespace

class BannersTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }

    void banner_data();
    void banner();
    void victoryPrintsTheScoreAsANumber_data();
    void victoryPrintsTheScoreAsANumber();
    void aSecondBannerGoesOnBelowTheFirst();
};

void BannersTest::banner_data()
{
    QTest::addColumn<const BannerRow *>("row");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("smallLine");
    QTest::addColumn<QString>("heard");
    QTest::newRow("opponent's pillow") << &kOpponentPillowBanner << QStringList{"ゐてて。"} << 130
                                       << QColor(255, 0, 0) << "Game Over." << "ゐてて。 Game Over.";
    QTest::newRow("rival") << &kRivalBanner << QStringList{"遅かった。"} << 105 << QColor(200, 20, 0)
                           << "Game Over." << "遅かった。 Game Over.";
    QTest::newRow("victory") << &kVictoryBanner << QStringList{"結ばれた。"} << 100
                             << QColor(255, 120, 120) << "Score= 120 " << "結ばれた。 Score=120";
    QTest::newRow("beloved") << &kBelovedBanner << QStringList{"嗚呼、", "  愛しの方が！"} << 70
                             << QColor(255, 0, 0) << "Game Over." << "嗚呼、 愛しの方が！ Game Over.";
}

void BannersTest::banner()
{
    QFETCH(const BannerRow *, row);
    QFETCH(QStringList, lines);
    QFETCH(int, pointSize);
    QFETCH(QColor, color);
    QFETCH(QString, smallLine);
    QFETCH(QString, heard);
    PlayWindow &window = StartGame();
    ShowBanner(*row);

    // A screen reader is told how the game ended, in words. (The event that
    // says so reaches only a platform whose accessibility is switched on,
    // which the offscreen platform's never is.)
    const QString description = QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Description);
    QVERIFY2(description.startsWith(QStringLiteral("ゲーム終了: ") + heard + QLatin1Char(' ')), qPrintable(description));

    QVERIFY(!window.Timer1()->isActive());
    QVERIFY(!window.TekiTimer()->isActive());

    const QList<PrintedRun> &runs = window.printed();
    const qreal large = QFontMetricsF(fontOf(kMincho, pointSize)).lineSpacing();
    for (int i = 0; i < lines.size(); ++i) {
        const PrintedRun &run = runs.at(i);
        QCOMPARE(run.text, lines.at(i));
        QCOMPARE(run.face, kMincho);
        QCOMPARE(run.pointSize, pointSize);
        QCOMPARE(run.color, color);
        QCOMPARE(run.position, QPointF(0, i * large));
    }

    const QFontMetricsF small(fontOf(kGothic, 12));
    const QPointF smallAt(39 * small.averageCharWidth(), lines.size() * large);
    QString smallText;
    for (qsizetype i = lines.size(); i < runs.size(); ++i) {
        QCOMPARE(runs.at(i).face, kGothic);
        QCOMPARE(runs.at(i).pointSize, 12);
        QCOMPARE(runs.at(i).color, QColor(0, 0, 255));
        smallText += runs.at(i).text;
    }
    QCOMPARE(runs.at(lines.size()).position, smallAt);
    QCOMPARE(smallText, smallLine);
    QCOMPARE(window.textPosition(), QPointF(0, smallAt.y() + small.lineSpacing()));
    // Even under the largest banner the small line stays on the field.
    QVERIFY(smallAt.y() + small.height() <= PlayWindow::kClientHeight);

    // The window keeps the small line's font and colour afterwards.
    QCOMPARE(window.fontFace(), kGothic);
    QCOMPARE(window.textFont().pointSize(), 12);
    QCOMPARE(window.textColor(), QColor(0, 0, 255));

    // And the frozen scene shows the banner.
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int colored = 0;
    for (int y = 0; y < int(large); ++y)
        for (int x = 0; x < shown.width(); ++x)
            colored += shown.pixelColor(x, y) == color;
    QVERIFY2(colored > 200, qPrintable(QString::number(colored)));
}

void BannersTest::victoryPrintsTheScoreAsANumber_data()
{
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("printed");
    QTest::newRow("70") << 70 << "Score= 70 ";
    QTest::newRow("0") << 0 << "Score= 0 ";
    QTest::newRow("-10") << -10 << "Score=-10 ";
    QTest::newRow("-32768") << -32768 << "Score=-32768 ";
}

void BannersTest::victoryPrintsTheScoreAsANumber()
{
    QFETCH(int, score);
    QFETCH(QString, printed);
    PlayWindow &window = StartGame();
    Vars.Score = std::int16_t(score);
    ShowBanner(kVictoryBanner);
    QCOMPARE(window.printed().at(1).text + window.printed().at(2).text, printed);
    QCOMPARE(Vars.Score, std::int16_t(score));
}

void BannersTest::aSecondBannerGoesOnBelowTheFirst()
{
    PlayWindow &window = StartGame();
    ShowBanner(kBelovedBanner);
    const QPointF after = window.textPosition();
    ShowBanner(kBelovedBanner);
    QCOMPARE(window.printed().size(), 6);
    QCOMPARE(window.printed().at(3).position, after);
}

QUILLABY_TEST_MAIN(BannersTest)
#include "tst_banners.moc"
