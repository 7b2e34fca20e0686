#!/usr/bin/env python3
"""Make the two banner faces that the Windows and web builds carry.

Rerun from the top of the repository with

    /usr/bin/python3 assets/make_fonts.py

It needs Debian's python3-fonttools and the fonts it reads:
fonts-ipafont-mincho (ipamp.ttf) and fonts-ipafont-gothic (ipagp.ttf).

Each output is a subset of one IPA P font holding the glyphs the game prints,
with everything else of the font kept as it is: outlines, hinting, advance
widths, the line metrics and the average character width (which puts the
small line at its column). They are Derived Programs under the IPA Font
License v1.0 (assets/fonts/IPA_Font_License_v1.0.txt), licensed under it,
and so they carry neither "IPA" nor the original fonts' names in their font
or file names. assets/fonts/README.txt says how to use the original fonts
instead. The output is the same every time.
"""

import os

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))

# Every character the game prints: the banners' large lines (game/banner.h),
# the small line and the score, the sign place and the leading spaces; and
# the ideographic space of the play window's caption, which the web page's
# Qt draws in the window's title bar: the captions' face (Vera) has none,
# and that Qt, built without a text shaper, puts no space in its stead but
# takes it from the first face that has it.
PRINTED = ("ゐてて。" "遅かった。" "結ばれた。" "嗚呼、" "愛しの方が！"
           "Game Over." "Score=" "0123456789" "-" " " "\u3000")

FACES = [
    # (original, output file, family name)
    ("/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf",
     "banner-mincho.ttf", "Quillaby Banner Mincho"),
    ("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
     "banner-gothic.ttf", "Quillaby Banner Gothic"),
]

# Names that identify the font; the copyright notice, the licence's
# description and address (0, 13, 14) stay as they are.
FAMILY, STYLE, UNIQUE, FULL, VERSION, POSTSCRIPT = 1, 2, 3, 4, 5, 6
DESCRIPTION = 10


def renamed(font, family):
    version = font["name"].getDebugName(VERSION)
    postscript = family.replace(" ", "")
    note = ("A subset of the glyphs Quillaby prints, derived from an IPA "
            "font by the Quillaby developers; licensed under the IPA Font "
            "License Agreement v1.0.")
    names = font["name"]
    kept = [n for n in names.names if n.nameID not in
            (FAMILY, UNIQUE, FULL, POSTSCRIPT, DESCRIPTION)]
    names.names = kept
    for name_id, text in ((FAMILY, family), (UNIQUE, f"{family} {version}"),
                          (FULL, family), (POSTSCRIPT, postscript),
                          (DESCRIPTION, note)):
        names.setName(text, name_id, 3, 1, 0x409)
    return font


def make(original, output, family):
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    options.recalc_average_width = False
    font = TTFont(original, recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=PRINTED)
    subsetter.subset(font)
    path = os.path.join(HERE, "fonts", output)
    renamed(font, family).save(path, reorderTables=True)
    print(f"wrote {path} ({os.path.getsize(path)} bytes)")


def main():
    os.makedirs(os.path.join(HERE, "fonts"), exist_ok=True)
    for original, output, family in FACES:
        make(original, output, family)


if __name__ == "__main__":
    main()
