#pragma once

#include <QString>

// The page around the game in a browser, which cannot end its process: once
// the program has ended, the page says so and offers to start again.
void TellPageProgramEnded();

// What the page tells a screen reader as it happens (Qt cannot bridge the
// windows' accessibility to the browser): the title shown, a game started,
// and a game ended with its banner's text.
void TellPageTitleShown();
void TellPageGameStarted();
void TellPageGameEnded(const QString &banner);

// Registers the face Qt draws the windows' captions in, which the page's
// program carries itself. Call it once the application object exists.
void UseCaptionFont();
