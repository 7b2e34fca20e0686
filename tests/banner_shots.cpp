// Draws the four banners the way the games end with them and compares such
// pictures between builds: the Windows build under Wine against the Linux
// build, to show that the banners are drawn glyph for glyph alike.
//
//   banner_shots draw FOLDER
//       starts the program as it starts (its fonts, its pixel ratio), ends a
//       game with each banner in turn and saves the play window's client area
//       as FOLDER/ENDING.png, and in FOLDER/ENDING.txt the families the large
//       and the small lines were drawn in and where column 40 lies.
//   banner_shots compare REFERENCE FOLDER MIN_OVERLAP
//       for each ending, the share of the banner's colour that the two
//       pictures have in the same places (pixels of that colour in both over
//       pixels of it in either), and the box round the small line's ink;
//       fails unless the share is at least MIN_OVERLAP, the two boxes are of
//       a size and on the same rows (within a pixel), and each small line
//       begins at the column 40 of its own build. Builds differ in the
//       average character width that columns are counted in (Windows gives
//       whole pixels), and a small line's edges are smoothed by one font
//       engine and not by another, so its pixels are not compared one by one.
//   banner_shots differ REFERENCE FOLDER MAX_OVERLAP
//       the same figures; fails unless every banner's share is at most
//       MAX_OVERLAP: the pictures were drawn in another face.

#include "support.h"

#include "game/banner.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QRect>
#include <QSettings>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

struct Ending {
    const char *name;
    const BannerRow *row;
};

constexpr std::array<Ending, 4> kEndings{{
    {"opponent-pillow", &kOpponentPillowBanner},
    {"rival", &kRivalBanner},
    {"victory", &kVictoryBanner},
    {"beloved", &kBelovedBanner},
}};

QRgb colourOf(const BannerRow &row)
{
    return qRgb(row.red, row.green, row.blue);
}

int draw(const QString &folder)
{
    QDir().mkpath(folder);
    for (const Ending &ending : kEndings) {
        PlayWindow &window = StartGame();
        Vars.Score = 70;
        ShowBanner(*ending.row);
        const QList<PrintedRun> &runs = window.printed();
        const PrintedRun &small = runs.at(runs.size() - (ending.row->showsScore ? 2 : 1));
        const QString base = QDir(folder).filePath(QLatin1String(ending.name));
        QFile facts(base + QLatin1String(".txt"));
        if (!facts.open(QIODevice::WriteOnly))
            return 1;
        facts.write("large=" + QFontInfo(runs.first().font).family().toUtf8() + "\nsmall="
                    + QFontInfo(small.font).family().toUtf8() + "\ncolumn40=" + QByteArray::number(small.position.x())
                    + "\n");
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (!shot.save(base + QLatin1String(".png")))
            return 1;
        ClosePlayWindow();
    }
    return 0;
}

// Pixels of `colour` in both pictures over pixels of it in either.
double overlap(const QImage &a, const QImage &b, QRgb colour)
{
    int both = 0;
    int either = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const bool inA = a.pixel(x, y) == colour;
            const bool inB = b.pixel(x, y) == colour;
            both += inA && inB;
            either += inA || inB;
        }
    }
    return either ? double(both) / either : 0;
}

// The box round the small line's ink: its blue, and that blue smoothed
// towards the white field. No sprite has such a colour.
QRect smallLineBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qBlue(pixel) == 255 && qRed(pixel) == qGreen(pixel) && qRed(pixel) < 200)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

bool alike(const QRect &a, const QRect &b)
{
    return std::abs(a.width() - b.width()) <= 1 && std::abs(a.top() - b.top()) <= 1
        && std::abs(a.bottom() - b.bottom()) <= 1;
}

// Where the small line begins: at its column, or up to two pixels right of it
// (a glyph's left side bearing).
bool atItsColumn(const QString &facts, const QRect &line)
{
    const double column = QSettings(facts, QSettings::IniFormat).value(QStringLiteral("column40"), -10).toDouble();
    return !line.isEmpty() && line.left() >= column - 1.5 && line.left() <= column + 2.5;
}

enum class Expect { Same, Different };

int compare(const QString &reference, const QString &folder, double limit, Expect expect)
{
    bool held = true;
    for (const Ending &ending : kEndings) {
        const QString refBase = QDir(reference).filePath(QLatin1String(ending.name));
        const QString gotBase = QDir(folder).filePath(QLatin1String(ending.name));
        const QImage ref(refBase + QLatin1String(".png"));
        const QImage got(gotBase + QLatin1String(".png"));
        if (ref.isNull() || got.isNull()) {
            std::printf("%s: no picture\n", ending.name);
            return 1;
        }
        const double large = overlap(ref, got, colourOf(*ending.row));
        const QRect refLine = smallLineBox(ref);
        const QRect gotLine = smallLineBox(got);
        const bool columns = atItsColumn(refBase + QLatin1String(".txt"), refLine)
            && atItsColumn(gotBase + QLatin1String(".txt"), gotLine);
        std::printf("%s banner=%.3f small_line=%dx%d+%d+%d and %dx%d+%d+%d%s\n", ending.name, large,
                    refLine.width(), refLine.height(), refLine.left(), refLine.top(), gotLine.width(),
                    gotLine.height(), gotLine.left(), gotLine.top(), columns ? "" : " (not at column 40)");
        if (expect == Expect::Same)
            held = held && large >= limit && alike(refLine, gotLine) && columns;
        else
            held = held && large <= limit;
    }
    return held ? 0 : 1;
}

int usage()
{
    std::fprintf(stderr, "usage: banner_shots draw FOLDER | compare REFERENCE FOLDER MIN_OVERLAP"
                         " | differ REFERENCE FOLDER MAX_OVERLAP\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    PrepareProcess();
    QApplication app(argc, argv);
    SetUpApplication();
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("draw") && args.size() == 2)
        return draw(args.at(1));
    bool ok = false;
    const double limit = args.value(3).toDouble(&ok);
    if (!ok || args.size() != 4)
        return usage();
    if (mode == QLatin1String("compare"))
        return compare(args.at(1), args.at(2), limit, Expect::Same);
    if (mode == QLatin1String("differ"))
        return compare(args.at(1), args.at(2), limit, Expect::Different);
    return usage();
}
