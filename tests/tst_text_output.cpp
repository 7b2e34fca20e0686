/*
 * Checks the window's text printing: how numbers are spaced, where the print position goes, which
 * font is really used and how long the printed text stays. Expected positions are not fixed pixels
 * but are measured with QFontMetricsF on the window's own textFont, so they hold for whichever
 * font the machine resolves. The tests read back two things, the list of runs in printed() and the
 * pixels of a grabbed picture. Font face and size must be set before the metrics are taken,
 * because the metrics describe the font as it was then.
 */
#include "support.h"

#include "ui/banner_fonts.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>

namespace {

// How many pixels of the window show exactly `color`.
int pixelsOf(QWidget &window, const QColor &color)
{
    // RGB32 has no transparency, so an opaque colour can be compared exactly. Blended pixels at
    // the edges of letters do not match and are not counted.
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            count += shown.pixelColor(x, y) == color;
    return count;
}

} // namespace

class TextOutputTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { ClosePlayWindow(); }

    void numbers_data();
    void numbers();
    void printingMovesAlongTheLine();
    void lineBreakGoesDownOneLineOfTheCurrentFont();
    void columnsCountAverageCharacterWidths_data();
    void columnsCountAverageCharacterWidths();
    void japaneseFacesFallBackToTheSameStyle_data();
    void japaneseFacesFallBackToTheSameStyle();
    void pointSizesConvertAt96Dpi();
    void surfaceKeepsWhatWasPrintedUntilCleared();
};

void TextOutputTest::numbers_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("printed");
    // A number that is not negative gets a space where the minus sign would stand, and each number
    // ends with a space. The last two rows are the limits of a 16-bit score.
    QTest::newRow("positive") << 70 << " 70 ";
    QTest::newRow("zero") << 0 << " 0 ";
    QTest::newRow("negative") << -10 << "-10 ";
    QTest::newRow("lowest score") << -32768 << "-32768 ";
    QTest::newRow("highest") << 32767 << " 32767 ";
}

void TextOutputTest::numbers()
{
    QFETCH(int, value);
    QFETCH(QString, printed);
    PlayWindow &window = StartGame();
    window.printText(QStringLiteral("Score="));
    window.printNumber(value);
    // Each print call adds a run of its own, so the label and the number stay separate entries.
    QCOMPARE(window.printed().size(), 2);
    QCOMPARE(window.printed().at(1).text, printed);
    QCOMPARE(window.printed().at(0).text + window.printed().at(1).text, "Score=" + printed);
}

void TextOutputTest::printingMovesAlongTheLine()
{
    PlayWindow &window = StartGame();
    window.setFontSize(20);
    const QFontMetricsF metrics(window.textFont());
    window.printText(QStringLiteral("Game "));
    // The trailing space counts towards the width, and y stays 0 because positions refer to the
    // top of the line.
    QCOMPARE(window.textPosition(), QPointF(metrics.horizontalAdvance("Game "), 0));
    window.printText(QStringLiteral("Over."));
    QCOMPARE(window.printed().at(1).position, QPointF(metrics.horizontalAdvance("Game "), 0));
    // The widths are added run by run; measuring "Game Over." in one piece could differ through
    // kerning.
    QCOMPARE(window.textPosition().x(),
             metrics.horizontalAdvance("Game ") + metrics.horizontalAdvance("Over."));
}

void TextOutputTest::lineBreakGoesDownOneLineOfTheCurrentFont()
{
    PlayWindow &window = StartGame();
    window.setFontFace(QStringLiteral("ＭＳ Ｐ明朝"));
    window.setFontSize(70);
    const qreal large = QFontMetricsF(window.textFont()).lineSpacing();
    window.printText(QStringLiteral("嗚呼、"));
    window.lineBreak();
    // A break goes back to x 0 and moves down by the line spacing of the font set at that moment.
    QCOMPARE(window.textPosition(), QPointF(0, large));
    window.setFontSize(12);
    const qreal small = QFontMetricsF(window.textFont()).lineSpacing();
    // Nothing was printed on this line, yet the break still moves down, now by the smaller font's
    // spacing.
    window.lineBreak();
    QCOMPARE(window.textPosition(), QPointF(0, large + small));
    // 70 / 12 is about 5.8, so this fails if the size change did not reach the font.
    QVERIFY(large > 5 * small);
}

void TextOutputTest::columnsCountAverageCharacterWidths_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("column 1 is the left edge") << 1;
    QTest::newRow("column 2") << 2;
    QTest::newRow("column 40") << 40;
}

void TextOutputTest::columnsCountAverageCharacterWidths()
{
    QFETCH(int, column);
    PlayWindow &window = StartGame();
    window.setFontFace(QStringLiteral("ＭＳ Ｐゴシック"));
    window.setFontSize(12);
    window.printText(QStringLiteral("somewhere"));
    // Leaves the first line so that y is above 0 and the test can see that moveToColumn keeps it.
    window.lineBreak();
    const qreal y = window.textPosition().y();
    window.moveToColumn(column);
    const qreal average = QFontMetricsF(window.textFont()).averageCharWidth();
    // Columns count from 1: column 1 is x 0 and column 40 lies 39 average widths to the right.
    QCOMPARE(window.textPosition(), QPointF((column - 1) * average, y));
}

void TextOutputTest::japaneseFacesFallBackToTheSameStyle_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("style");
    QTest::newRow("mincho") << "ＭＳ Ｐ明朝" << "Mincho";
    QTest::newRow("gothic") << "ＭＳ Ｐゴシック" << "Gothic";
}

void TextOutputTest::japaneseFacesFallBackToTheSameStyle()
{
    QFETCH(QString, face);
    QFETCH(QString, style);
    PlayWindow &window = StartGame();
    window.setFontFace(face);
    window.setFontSize(12);
    // The window goes on reporting the face that was asked for, even when another family stands in
    // for it.
    QCOMPARE(window.fontFace(), face);
    // QFont holds only the request; QFontInfo tells which family Qt really found. One of the
    // listed families must therefore be available to Qt.
    const QString family = QFontInfo(window.textFont()).family();
    QVERIFY2(FontFamiliesFor(face).contains(family), qPrintable(family));
    // Proportional, not the fixed-width fonts of the same families.
    QVERIFY2(family == face || family.contains(style, Qt::CaseInsensitive), qPrintable(family));
    QVERIFY(!QFontInfo(window.textFont()).fixedPitch());
}

void TextOutputTest::pointSizesConvertAt96Dpi()
{
    PlayWindow &window = StartGame();
    window.setFontFace(QStringLiteral("ＭＳ Ｐ明朝"));
    window.setFontSize(130);
    // 130 points * 96 / 72 = 173.3, which comes out as 173 pixels.
    QCOMPARE(QFontInfo(window.textFont()).pixelSize(), 173);
}

void TextOutputTest::surfaceKeepsWhatWasPrintedUntilCleared()
{
    PlayWindow &window = StartGame();
    const QColor red(255, 0, 0);
    // The later counts mean something only if the empty window shows no pure red of its own.
    QCOMPARE(pixelsOf(window, red), 0);
    window.setFontSize(40);
    window.setTextColor(red);
    window.printText(QStringLiteral("HELLO"));
    const int printed = pixelsOf(window, red);
    QVERIFY(printed > 100);
    // Covered, moved under, repainted: the text stays.
    window.Image2(1).SetLeft(0);
    // Position 0, 0 is also where the printing began, which brings the pillow to the text.
    window.Image2(1).SetTop(0);
    window.update();
    QCOMPARE(pixelsOf(window, red), printed);

    window.clearSurface();
    QCOMPARE(pixelsOf(window, red), 0);
    QCOMPARE(window.textPosition(), QPointF(0, 0));
    // Clearing also empties the list of runs, which other tests read as the sign of a banner.
    QVERIFY(window.printed().isEmpty());
}

QUILLABY_TEST_MAIN(TextOutputTest)
#include "tst_text_output.moc"
