#pragma once

#include <QString>

class QKeyEvent;
class QPushButton;
class QScrollBar;
enum class FieldNews;
class QWidget;

// The page around the game in a browser, which cannot end its process: once
// the program has ended, the page says so and offers to start again.
void TellPageProgramEnded();

// What the page tells a screen reader as it happens (Qt cannot bridge the
// windows' accessibility to the browser): the title shown, a game started,
// and a game ended with its banner's text.
void TellPageTitleShown();
void TellPageGameStarted();
void TellPageGameEnded(const QString &banner);

// What just happened on the field, said in the page's live region.
void TellPageNews(FieldNews news);

// What a screen reader is told of a control.
struct ControlWords {
    QString name;
    QString description;
};

// The play window's two controls, which the page makes as elements of its
// own for screen readers (the page's Qt has no accessibility): their words,
// the power on the bar as it changes, and which of them has Qt's focus,
// which the browser then reports as focused. Call it once the controls are
// set up, before the window is shown; nothing is sent on the game's ticks.
void ShowControlsToPage(QScrollBar &powerBar, const ControlWords &barWords, QPushButton &throwButton,
                        const ControlWords &buttonWords);

// Closes the window, as its close box does, on the key the page's
// how-to-play names for it (a page has no window manager to offer one), and
// says whether it did: Backspace, with no modifier and not repeated, so that
// holding it closes one window only.
bool ClosedByPageKey(QWidget &window, const QKeyEvent &event);

// The page's full screen also calls quillabyZoom(factor) on the program's
// module (web_page.cpp): the game drawn that many times larger, as the
// browser ignores the page's meta viewport there.

// Registers the face Qt draws the windows' captions in, which the page's
// program carries itself. Call it once the application object exists.
void UseCaptionFont();

// Qt reads a face and lays out and draws its letters on their first use,
// which would otherwise fall in the title's first frame: the title's caption
// is measured, then drawn once off the screen as the platform plugin draws
// it, each in a task of its own. Call them after UseCaptionFont(), in this
// order.
void MeasureCaptionAhead();
void DrawCaptionAhead();
