#include "game/banner.h"
#include "ui/play_window.h"
#include "ui/title_window.h"

#include <QFile>
#include <QRawFont>
#include <QString>
#include <QTest>

#include <array>
#include <initializer_list>

// The banner faces that the Windows and web builds carry are subsets of the
// IPA P fonts that Linux draws the banners in. They must hold every glyph the
// game prints and draw each exactly as the original does: the same advances
// and line metrics, so the lines break and the small line stands at its
// column as on Linux. They must not take the original's name (the IPA Font
// License asks that of a derived font), and must have the family name the
// program asks for.
class BannerFontsTest : public QObject
{
    Q_OBJECT

private slots:
    void carriedFace_data();
    void carriedFace();
    void captionsHaveEveryGlyphOnTheWeb();
};

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Every character the game prints, whichever face prints it.
QString printedCharacters()
{
    QString printed = fromUtf8(kGameOver) + fromUtf8(kScoreLabel) + QStringLiteral("-0123456789 ");
    for (const BannerRow *row : {&kOpponentPillowBanner, &kRivalBanner, &kVictoryBanner, &kBelovedBanner}) {
        for (std::string_view line : row->lines)
            printed += fromUtf8(line);
    }
    return printed;
}

// The sizes the banners print at, in pixels at 96 dots per inch.
constexpr std::array<qreal, 5> kPixelSizes{130 * 4 / 3.0, 105 * 4 / 3.0, 100 * 4 / 3.0, 70 * 4 / 3.0,
                                           12 * 4 / 3.0};

} // namespace

void BannerFontsTest::carriedFace_data()
{
    QTest::addColumn<QString>("carried");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("original");
    QTest::newRow("mincho") << QStringLiteral(FONTS_DIR "/banner-mincho.ttf") << "Quillaby Banner Mincho"
                            << "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf";
    QTest::newRow("gothic") << QStringLiteral(FONTS_DIR "/banner-gothic.ttf") << "Quillaby Banner Gothic"
                            << "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
}

void BannerFontsTest::carriedFace()
{
    QFETCH(QString, carried);
    QFETCH(QString, family);
    QFETCH(QString, original);
    const QRawFont copy(carried, 12);
    QVERIFY2(copy.isValid(), qPrintable(carried));
    QCOMPARE(copy.familyName(), family);
    QVERIFY(!copy.familyName().contains(QLatin1String("IPA")));

    const QString printed = printedCharacters();
    for (const QChar c : printed)
        QVERIFY2(copy.supportsCharacter(c), qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16)));

    if (!QFile::exists(original))
        QSKIP("the original IPA font is not installed (fonts-ipafont-mincho, fonts-ipafont-gothic)");
    for (const qreal size : kPixelSizes) {
        const QRawFont mine(carried, size);
        const QRawFont theirs(original, size);
        QCOMPARE(mine.ascent(), theirs.ascent());
        QCOMPARE(mine.descent(), theirs.descent());
        QCOMPARE(mine.leading(), theirs.leading());
        QCOMPARE(mine.averageCharWidth(), theirs.averageCharWidth());
        const QList<QPointF> myAdvances = mine.advancesForGlyphIndexes(mine.glyphIndexesForString(printed));
        QCOMPARE(myAdvances, theirs.advancesForGlyphIndexes(theirs.glyphIndexesForString(printed)));
    }
}

// The web build draws the windows' captions itself, in Vera, and takes a
// character Vera lacks from the first face that has one; its Qt has no text
// shaper to stand a space in for a missing space character, so a character
// that no face holds is drawn as a box.
void BannerFontsTest::captionsHaveEveryGlyphOnTheWeb()
{
    const QRawFont vera(QStringLiteral("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf"), 12);
    if (!vera.isValid())
        QSKIP("Vera is not installed (ttf-bitstream-vera)");
    const QRawFont mincho(QStringLiteral(FONTS_DIR "/banner-mincho.ttf"), 12);
    const QRawFont gothic(QStringLiteral(FONTS_DIR "/banner-gothic.ttf"), 12);
    TitleWindow title;
    PlayWindow play;
    for (const QWidget *window : std::initializer_list<const QWidget *>{&title, &play}) {
        for (const QChar c : window->windowTitle()) {
            QVERIFY2(vera.supportsCharacter(c) || (mincho.supportsCharacter(c) && gothic.supportsCharacter(c)),
                     qPrintable(QStringLiteral("U+%1 of \"%2\"").arg(c.unicode(), 4, 16).arg(window->windowTitle())));
        }
    }
}

QTEST_MAIN(BannerFontsTest)
#include "tst_banner_fonts.moc"
