/*
 * Prints an ending row on the play window as large coloured lines and a small blue one, then
 * passes the same words to the window as one string. Both texts take the score from Vars and
 * follow the row's flag, so they agree. Form1 must point to a window.
 */
#include "game/banner.h"

#include "game/state.h"
#include "ui/play_window.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace {
QString fromUtf8(std::string_view text)
{
    // A string_view need not end in a null, so its length goes along.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The banner as one line of text, as a screen reader would read it.
QString spokenBanner(const BannerRow &row)
{
    QStringList parts;
    for (std::string_view line : row.lines) {
        // An empty slot would leave a double space after the join; trimming drops the indent of
        // kBelovedBanner's second line.
        if (!line.empty())
            parts.append(fromUtf8(line).trimmed());
    }
    parts.append(row.showsScore ? fromUtf8(kScoreLabel) + QString::number(Vars.Score) : fromUtf8(kGameOver));
    return parts.join(QLatin1Char(' '));
}
} // namespace

void ShowBanner(const BannerRow &row)
{
    PlayWindow &window = *Form1;
    window.setFontFace(fromUtf8(kBannerFace));
    window.setFontSize(row.pointSize);
    window.setTextColor(QColor(row.red, row.green, row.blue));
    for (std::string_view line : row.lines) {
        if (line.empty())
            continue;
        window.printText(fromUtf8(line));
        window.lineBreak();
    }

    window.setFontFace(fromUtf8(kSmallLineFace));
    window.setFontSize(kSmallLinePointSize);
    window.setTextColor(QColor(0, 0, 255));
    SetTimerInterval(window.Timer1(), 0);

    window.moveToColumn(kSmallLineColumn);
    if (row.showsScore) {
        window.printText(fromUtf8(kScoreLabel));
        window.printNumber(Vars.Score);
    } else {
        window.printText(fromUtf8(kGameOver));
    }
    window.lineBreak();
    SetTimerInterval(window.TekiTimer(), 0);
    window.announceEnding(spokenBanner(row));
}
