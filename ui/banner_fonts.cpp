#include "ui/banner_fonts.h"

#include <QFile>
#include <QFontDatabase>

#include <array>

namespace {

struct Face {
    const char *asked;        // as the banners name it, UTF-8
    const char *english;      // the same font's English name
    const char *original;     // the IPA font that stands in for it, and its Japanese name
    const char *originalJapanese;
    const char *carried;      // the carried copy's family, made from the original
    const char *carriedFile;  // its resource, in builds that carry it
    const char *windows;      // the same style elsewhere: Windows without the
    const char *mac;          // Japanese supplement, macOS
};

constexpr std::array<Face, 2> kFaces{{
    {"ＭＳ Ｐ明朝", "MS PMincho", "IPAPMincho", "IPA P明朝", "Quillaby Banner Mincho",
     ":/assets/fonts/banner-mincho.ttf", "Yu Mincho", "Hiragino Mincho ProN"},
    {"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic", "IPA Pゴシック", "Quillaby Banner Gothic",
     ":/assets/fonts/banner-gothic.ttf", "Yu Gothic", "Hiragino Sans"},
}};

bool systemHas(const Face &face)
{
    for (const char *name : {face.asked, face.english, face.original, face.originalJapanese}) {
        if (QFontDatabase::hasFamily(QString::fromUtf8(name)))
            return true;
    }
    return false;
}

} // namespace

QStringList FontFamiliesFor(const QString &face)
{
    for (const Face &known : kFaces) {
        if (face == QString::fromUtf8(known.asked)) {
            QStringList families;
            for (const char *name : {known.asked, known.english, known.original, known.originalJapanese,
                                     known.carried, known.windows, known.mac})
                families.append(QString::fromUtf8(name));
            return families;
        }
    }
    return {face};
}

void UseCarriedFontsWhereMissing()
{
    for (const Face &face : kFaces) {
        const QString file = QString::fromLatin1(face.carriedFile);
        // Asked first: looking into the font database costs start-up time,
        // and builds that carry nothing need not pay it.
        if (QFile::exists(file) && !systemHas(face))
            QFontDatabase::addApplicationFont(file);
    }
}
