#pragma once

#include <QString>
#include <QStringList>

// The faces the banners are printed in. They ask for the fonts of Japanese
// Windows by name; where those are missing, fonts of the same style stand in:
// the IPA P fonts on Linux (Debian's fonts-ipafont-mincho and -gothic), and
// copies of them that the Windows and web builds carry inside the program
// (subsets of the glyphs the game prints, assets/fonts/), so that the banners
// look the same on every Windows and in a browser.
//
// Call order: UseCarriedFontsWhereMissing() once the application object
// exists and before the first banner; SetUpApplication() calls it (in a
// browser, RunProgram() a step later).

// The font families to ask for when the text output is set to `face`: the
// face itself, then fonts of the same style, the carried copy among them.
QStringList FontFamiliesFor(const QString &face);

// Registers each carried copy whose face the system lacks: neither the
// asked font (under its Japanese or English name) nor the IPA font the copy
// was made from is installed. So a Japanese Windows keeps its own fonts, and
// a player who installs the original IPA font gets that one. Does nothing in
// a build that carries no fonts.
void UseCarriedFontsWhereMissing();
