#pragma once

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

// Tells screen readers, on AT-SPI and UI Automation alike, what just happened
// on the field of the play window given.
void TellScreenReaders(QWidget &playWindow, FieldNews news);
