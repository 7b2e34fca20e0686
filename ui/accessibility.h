#pragma once

#include <QString>

class QScrollBar;
class QWidget;
enum class FieldNews;

// What screen readers are told of the game's windows and controls beyond
// their names and descriptions.

// Makes the title and the play window windows to a screen reader (Qt gives
// a plain top-level widget the role of a client area, which AT-SPI calls a
// filler, and which is not announced as a window). Safe to call more than
// once; call it before a window is first asked for its accessibility, which
// setting its window title does in Qt 6.8 (not in 6.4): an interface once
// made is kept for the window's life.
void UseWindowRoles();

// Makes a screen reader hear the power bar's value as the power a throw
// takes from it, 0 with the thumb at the bottom to 1000 at the top, not as
// the bar's position, which the bar keeps for the rules to read; a value
// set by a screen reader is a power too. Call it before the bar is first
// asked for its accessibility, which setting its range or value does.
void HearPowerOn(QScrollBar *bar);

// What a listener hears of what just happened on the field, in Japanese as
// the windows' other accessible texts; a throw with its power and the points
// it leaves.
QString SpokenNews(FieldNews news);

// Says `words` of the window given, on AT-SPI and UI Automation alike, by
// making its accessible description `description` (which begins with them):
// Qt sends the description-changed event, also when the description stays
// the same, as a second press without power leaves it, so that the same news
// is heard again. Where Qt has announcements (6.8 and later) the words are
// also announced, which screen readers say whatever has the focus.
void TellScreenReaders(QWidget &window, const QString &words, const QString &description);
