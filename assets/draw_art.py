#!/usr/bin/env python3
"""Draw every picture of Quillaby and save it as indexed PNG beside this script.

Rerun from the top of the repository with

    python3 assets/draw_art.py

It needs only python3 and PIL (Debian: python3-pil) plus the IPA fonts
(fonts-ipafont) for the Japanese lettering on the title screen.  If the
python3 on your PATH has no PIL, run Debian's /usr/bin/python3 instead.
The output is the same every time: nothing here is random.

The small sprites are drawn pixel by pixel from the text grids below, so the
easiest way to change a hairstyle, the face or a pose is to edit a grid and
rerun.  The PNG files can also be touched up directly in any paint program
(keep them indexed, with their exact colours); just remember the script
overwrites them.
"""

import math
import os

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    raise SystemExit("draw_art.py needs PIL: apt-get install python3-pil, "
                     "then run it with /usr/bin/python3")

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- colours
PAPER = (248, 248, 248)       # background of every opaque picture
BLACK = (0, 0, 0)
FACE = (248, 216, 0)          # the same yellow face on every character
BLUSH = (248, 144, 120)
MOUTH = (176, 32, 32)
SHINE = (96, 96, 112)         # highlight on black hair
RED = (248, 0, 0)             # player's body
PINK = (248, 0, 128)          # rival's body
GREEN = (0, 128, 0)           # beloved's body
BLUE = (0, 0, 248)            # opponent's body
GREY = (128, 128, 128)        # the opponent's pillow
OLIVE = (128, 128, 0)         # the player's pillow


# ---------------------------------------------------------------- PNG
def save_png(img, name):
    """Save img (RGB or RGBA) as an indexed PNG with exactly its own colours.

    Every colour keeps its exact value; fully transparent pixels share one
    transparent palette entry. At most 256 colours.
    """
    img = img.convert("RGBA")
    px = [p if p[3] else (0, 0, 0, 0) for p in img.getdata()]
    colours = sorted(set(px), key=lambda c: (c[3] != 0, c))
    if len(colours) > 256:
        raise SystemExit("%s has %d colours, more than a PNG palette holds"
                         % (name, len(colours)))
    index = {c: i for i, c in enumerate(colours)}
    out = Image.new("P", img.size)
    out.putpalette([v for c in colours for v in c[:3]])
    out.putdata([index[p] for p in px])
    path = os.path.join(HERE, name + ".png")
    extra = {}
    if (0, 0, 0, 0) in index:
        extra["transparency"] = index[(0, 0, 0, 0)]
    out.save(path, optimize=True, **extra)
    return path


def paint_grid(img, grid, legend, left=0, top=0):
    """Paint a text grid onto img; characters missing from legend are skipped."""
    for y, row in enumerate(grid):
        for x, ch in enumerate(row):
            if ch in legend:
                img.putpixel((left + x, top + y), legend[ch])


# ---------------------------------------------------------------- characters
# Every character is the same little figure, drawn here facing left.
#   K black outline and limbs   Y face and hands   O body (character colour)
#   E eye   w eye glint   b blush   m mouth   . background
FIGURE = [
    "................................",  # 0
    "................................",
    "................................",
    "..........KKKKKKKKKKKK..........",
    "........KKYYYYYYYYYYYYKK........",
    ".......KYYYYYYYYYYYYYYYYK.......",  # 5
    "......KYYYYYYYYYYYYYYYYYYK......",
    "......KYYYYYYYYYYYYYYYYYYK......",
    "......KYYYYYYYYYYYYYYYYYYK......",
    "......KYYYYYYYYYYYYYYYYYYK......",
    "......KYYYYYYYYYYYYYYYYYYK......",  # 10
    "......KYYwEYYYYwEYYYYYYYYK......",
    "......KYYEEYYYYEEYYYYYYYYK......",
    "......KYYEEYYYYEEYYYYYYYYK......",
    "......KYYYYYYYYYYYYYYYYYYK......",
    "......KbbYYmYYmYYbbYYYYYYK......",  # 15
    "......KYYYYYmmYYYYYYYYYYYK......",
    ".......KYYYYYYYYYYYYYYYYK.......",
    "........KYYYYYYYYYYYYYYK........",
    ".........KKYYYYYYYYYYKK.........",
    "...........KKKKKKKKKK...........",  # 20
    "...............KK...............",
    ".............KKKKKK.............",
    "...........KKOOOOOOKK...........",
    "..........KOOOOOOOOOOK..........",
    ".........KOOOOOOOOOOOOK.........",  # 25
    ".........KOOOOOOOOOOOOK.........",
    "........KOOOOOOOOOOOOOOK........",
    ".......KKOOOOOOOOOOOOOOKK.......",
    ".......KKOOOOOOOOOOOOOOKK.......",
    "......K.KOOOOOOOOOOOOOOK.K......",  # 30
    "......K.KOOOOOOOOOOOOOOK.K......",
    ".....K..KOOOOOOOOOOOOOOK..K.....",
    ".....K..KOOOOOOOOOOOOOOK..K.....",
    "....K...KOOOOOOOOOOOOOOK...K....",
    "....K...KOOOOOOOOOOOOOOK...K....",  # 35
    "...K.....KOOOOOOOOOOOOK.....K...",
    "..KYK....KOOOOOOOOOOOOK....KYK..",
    "...K......KOOOOOOOOOOK......K...",
    "...........KKOOOOOOKK...........",
    ".............KKKKKK.............",  # 40
    ".............K....K.............",
    ".............K....K.............",
    ".............K....K.............",
    ".............K....K.............",
    ".............K....K.............",  # 45
    ".............K....K.............",
    ".............K....K.............",
    ".............K....K.............",
    ".............K....K.............",
    "............K......K............",  # 50
    "............K......K............",
    "............K......K............",
    "............K......K............",
    "............K......K............",
    "............K......K............",  # 55
    "............K......K............",
    "............K......K............",
    "..........KKK....KKK............",
    ".........KKKKK..KKKKK...........",
    "................................",  # 60
    "................................",
    "................................",
    "................................",
]

# Hair is painted over the figure, also drawn facing left.
#   K hair in front of everything   s shine on the hair
#   k hair behind the figure (only fills background)   . leave as is
LONG_HAIR = [
    "................................",  # 0
    "...........KKKKKKKKK............",
    ".........KKKKKKKKKKKKKK.........",
    ".......KKKKKKKKKKKsssKKKK.......",
    "......KKKKKKKKKKKKKKssKKKK......",
    ".....KKKKKKKKKKKKKKKKKKKKKK.....",  # 5
    ".....KKKKKKKKKKKKKKKKKKKKKKK....",
    ".....KKKKKKKKKKKKKKKKKKKKKKK....",
    ".....KKKKKKKKKKKKKKKKKKKKKKKK...",
    ".....KKK.KKK.KKKKKKKKKKKKKKKK...",
    ".....KK...K...KKK..KKKKKKKKKK...",  # 10
    ".....KK..............KKKKKsKK...",
    ".....KK..............KKKKKsKK...",
    ".....KK...............KKKKKsKK..",
    ".....K................KKKKKsKK..",
    ".....K................KKKKKKKK..",  # 15
    "......................KKKKKKKK..",
    "......................KKKKKKKKK.",
    "......................kKKKKKKKK.",
    "......................kKKKKKKKK.",
    "......................kKKKKKKKK.",  # 20
    "......................kkkkkkkkk.",
    "......................kkkkkkkkk.",
    ".......................kkkkkkkk.",
    ".......................kkkkkkkk.",
    "........................kkkkkkk.",  # 25
    "........................kkkkkk..",
    ".........................kkkk...",
    "..........................kk....",
]

BOB_HAIR = [
    "................................",  # 0
    "..........KKKKKKKKKKK...........",
    "........KKKKKKKKKKKKKKKK........",
    ".......KKKKKKKKKKKKKsssKKK......",
    "......KKKKKKKKKKKKKKKKssKKK.....",
    ".....KKKKKKKKKKKKKKKKKKKKKKK....",  # 5
    ".....KKKKKKKKKKKKKKKKKKKKKKK....",
    ".....KKKKKKKKKKKKKKKKKKKKKKK....",
    ".....KKKKKKKKKKKKKKKKKKKKKKK....",
    ".....KKKKKKKKKKKKKKKKKKKKKKK....",
    ".....KK..............KKKKKKK....",  # 10
    ".....KK..............KKKKKKK....",
    ".....KK...............KKKKKK....",
    ".....KK...............KKKKKK....",
    ".....KK...............KKKKKK....",
    ".....KK...............KKKKKK....",  # 15
    ".....KK...............KKKKKK....",
    ".....KKK.............KKKKKKK....",
    ".....................kKKKKKK....",
]

SHORT_HAIR = [
    "................................",  # 0
    "................................",
    "...........K.K.KKKKK............",
    ".........KKKKKKKKKKKKKK.........",
    "........KKKKKKKKKKKKssKKK.......",
    ".......KKKKKKKKKKKKKKKsKKK......",  # 5
    "......KKKKKKKKKKKKKKKKKKKKK.....",
    "......KK.K.K.KKKKKKKKKKKKKK.....",
    "......K..........KKKKKKKKKK.....",
    "......K.............KKKKKK......",
    "......................KKKK......",  # 10
    "......................KKK.......",
]

SWEPT_HAIR = [
    "................................",  # 0
    "..............KKKKKKKK..........",
    "...........KKKKKKKKKKKKKK.......",
    ".........KKKKKsssKKKKKKKKKKK....",
    "........KKKKKKKKsssKKKKKKKKKKKK.",
    ".......KKKKKKKKKKKKsssKKKKKKKK..",  # 5
    ".......KK...KKKKKKKKKKKKKKKKKKKK",
    "......K........KKKKKKKKKKKKKKK..",
    ".....................KKKKKKKKKKK",
    "......................KKKKKKKK..",
    "......................KKKKKKK...",  # 10
    "......................KKKKKK....",
    ".......................KKKK.....",
    ".......................KKK......",
]


def character(body, hair, face_right=False):
    """One 32x64 character: the shared figure, a body colour and a hairdo."""
    img = Image.new("RGB", (32, 64), PAPER)
    paint_grid(img, FIGURE, {"K": BLACK, "Y": FACE, "O": body, "E": BLACK,
                             "w": PAPER, "b": BLUSH, "m": MOUTH})
    for y, row in enumerate(hair):
        for x, ch in enumerate(row):
            if ch in "Ks" or (ch == "k" and img.getpixel((x, y)) == PAPER):
                img.putpixel((x, y), SHINE if ch == "s" else BLACK)
    if face_right:
        img = img.transpose(Image.FLIP_LEFT_RIGHT)
    return img


# ---------------------------------------------------------------- pillows
# o outline   P pillow cloth   l light crease   d shade   H heart
# r y u c  red, yellow, blue and light-blue dots   . background
PILLOW = [
    "................................",  # 0
    "........oooooooooooooooo........",
    ".....oooPPPPPPPPPPPPPPPPooo.....",
    "...ooPPPlllllPPPPPPPPPPPPPPoo...",
    "..oPPPllPPPPPPPPPPPPPPPPPPPPPo..",
    ".oPPPlPPPPPPPPPPPPPPPPPPPPPPPPo.",  # 5
    ".oPPPPPPPPPPPPPPPPPPPPPPPPPPPPo.",
    ".oPPPPPPPPPPPPPPPPPPPPPPPPPPPPo.",
    ".oPPPPPPPPPPPPPPPPPPPPPPPPPPPPo.",
    ".oPPPPPPPPPPPPPPPPPPPPPPPPPPPPo.",
    ".oPPPPPPPPPPPPPPPPPPPPPPPPPPPdo.",  # 10
    "..oPPPPPPPPPPPPPPPPPPPPPPPPPdo..",
    "...oodPPPPPPPPPPPPPPPPPPPddoo...",
    ".....oooddddddddddddddddooo.....",
    "........oooooooooooooooo........",
    "................................",  # 15
]

HEART = [
    ".HH.HH.",
    "HHHHHHH",
    "HHHHHHH",
    ".HHHHH.",
    "..HHH..",
    "...H...",
]

OPPONENT_DOTS = [
    "................................",  # 0
    "................................",
    "................................",
    "..................r.............",
    "...........................r....",
    "..........r.....................",  # 5
    "....r...........................",
    "........................r.......",
    "................................",
    "..........................r.....",
    "......r.........................",  # 10
    "....................r...........",
    "...........r....................",
]

PLAYER_DOTS = [
    "................................",  # 0
    "................................",
    "................................",
    "..................y......c......",
    "...........................r....",
    "..........r.....................",  # 5
    "....u...................u.......",
    "................................",
    "........c...................y...",
    "..........................c.....",
    "......y.........................",  # 10
    "....................r...........",
    "...........u..............u.....",
]


def pillow(cloth, outline, crease, shade, heart, dots, dot_colours):
    """A 32x16 pillow: oval cloth, a heart in the middle and scattered dots."""
    img = Image.new("RGB", (32, 16), PAPER)
    paint_grid(img, PILLOW, {"o": outline, "P": cloth, "l": crease,
                            "d": shade})
    paint_grid(img, dots, dot_colours)
    paint_grid(img, HEART, {"H": heart}, left=12, top=5)
    return img


def opponent_pillow():
    return pillow(GREY, (72, 72, 72), (168, 168, 168), (104, 104, 104), RED,
                  OPPONENT_DOTS,
                  {"r": RED})


def player_pillow():
    return pillow(OLIVE, (72, 72, 0), (168, 168, 64), (104, 104, 0), BLUE,
                  PLAYER_DOTS,
                  {"r": RED, "y": (248, 232, 0), "u": BLUE,
                   "c": (112, 200, 248)})


# ---------------------------------------------------------------- icon
# A hand-made pixel font for the 32x32 window icon.  Each glyph lists its
# rows from the top of the line; X is ink.  Lower-case letters start three
# rows down so they share a baseline with the capitals.
GLYPHS = {
    "Q": [".XXXXXX.",
          "XXXXXXXX",
          "XX....XX",
          "XX....XX",
          "XX....XX",
          "XX....XX",
          "XX....XX",
          "XX.XX.XX",
          "XX..XXXX",
          "XXXXXXX.",
          ".XXXXXXX",
          "......XX"],
    "u": ["", "", "",
          "XX...XX",
          "XX...XX",
          "XX...XX",
          "XX...XX",
          "XX...XX",
          "XX..XXX",
          "XXXXXXX",
          ".XXX.XX"],
    "i": ["XX",
          "XX",
          "",
          "XX",
          "XX",
          "XX",
          "XX",
          "XX",
          "XX",
          "XX",
          "XX"],
    "l": ["XX.",
          "XX.",
          "XX.",
          "XX.",
          "XX.",
          "XX.",
          "XX.",
          "XX.",
          "XX.",
          "XXX",
          ".XX"],
    "a": ["", "", "",
          ".XXXXX.",
          "XX...XX",
          ".....XX",
          ".XXXXXX",
          "XX...XX",
          "XX...XX",
          "XXXXXXX",
          ".XXX.XX"],
    "b": ["XX.....",
          "XX.....",
          "XX.....",
          "XX.XXX.",
          "XXXXXXX",
          "XXX..XX",
          "XX...XX",
          "XX...XX",
          "XX...XX",
          "XXXXXXX",
          "XX.XXX."],
    "y": ["", "", "",
          "XX...XX",
          "XX...XX",
          "XX...XX",
          "XX...XX",
          "XX...XX",
          "XX..XXX",
          ".XXXXXX",
          "..XX.XX",
          ".....XX",
          "X....XX",
          "XXXXXXX",
          ".XXXXX."],
}

ICON_TOP = (255, 0, 0)
ICON_BOTTOM = (128, 0, 128)


def glyph_width(ch):
    return max(len(row) for row in GLYPHS[ch])


def letter_line(img, word, top, colour, gap=2):
    """Write word centred across img with its tallest letters starting at top."""
    width = sum(glyph_width(c) for c in word) + gap * (len(word) - 1)
    x = (img.width - width) // 2
    for ch in word:
        for dy, row in enumerate(GLYPHS[ch]):
            for dx, cell in enumerate(row):
                if cell == "X":
                    img.putpixel((x + dx, top + dy), colour + (255,))
        x += glyph_width(ch) + gap


def shade(colour, factor):
    return tuple(round(c * factor) for c in colour)


def add_shadow(img, colours):
    """Give each letter a one-pixel dark shadow down and to the right."""
    src = img.copy()
    for y in range(img.height - 1):
        for x in range(img.width - 1):
            p = src.getpixel((x, y))
            if p[3] and not src.getpixel((x + 1, y + 1))[3]:
                img.putpixel((x + 1, y + 1), colours[p[:3]] + (255,))


def icon():
    """The 32x32 window icon: "Quil" over "laby" on a transparent ground."""
    img = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    letter_line(img, "Quil", 1, ICON_TOP)
    letter_line(img, "laby", 16, ICON_BOTTOM)
    add_shadow(img, {ICON_TOP: shade(ICON_TOP, 0.5),
                     ICON_BOTTOM: shade(ICON_BOTTOM, 0.5)})
    return img


# ---------------------------------------------------------------- title
# The title screen is drawn four times too big with soft ink strokes, then
# shrunk and squeezed into a small palette.  All positions below are in
# final title pixels (320x240); the game window shows only x < 318, y < 239.
TITLE_W, TITLE_H = 320, 240
S = 4                                     # supersampling factor
INK = (0, 0, 0)
TITLE_BLUE = (0, 64, 208)
MAGENTA = (224, 0, 168)
TEAL = (0, 136, 136)
YUKATA = (224, 24, 32)
YUKATA_DARK = (168, 8, 24)
OBI = (248, 200, 48)
SKIN = FACE                   # the same yellow as the sprites
FONT_DIR = "/usr/share/fonts/opentype"
GOTHIC = FONT_DIR + "/ipafont-gothic/ipag.ttf"
PGOTHIC = FONT_DIR + "/ipafont-gothic/ipagp.ttf"
MINCHO = FONT_DIR + "/ipafont-mincho/ipam.ttf"


def catmull_rom(points, closed=False, steps=12):
    """A smooth curve through points (title pixels) as a dense list."""
    pts = list(points)
    if closed:
        ring = pts[-1:] + pts + pts[:2]
    else:
        ring = pts[:1] + pts + pts[-1:]
    out = []
    for i in range(1, len(ring) - 2):
        p0, p1, p2, p3 = ring[i - 1], ring[i], ring[i + 1], ring[i + 2]
        for s in range(steps):
            t = s / steps
            t2, t3 = t * t, t * t * t
            out.append(tuple(
                0.5 * (2 * p1[k] + (-p0[k] + p2[k]) * t
                       + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2
                       + (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3)
                for k in range(2)))
    if not closed:
        out.append(pts[-1])
    return out


class Sketch:
    """A supersampled canvas that draws in title-pixel coordinates."""

    def __init__(self, w, h, background):
        self.img = Image.new("RGB", (w * S, h * S), background)
        self.draw = ImageDraw.Draw(self.img)

    @staticmethod
    def up(points):
        return [(x * S, y * S) for x, y in points]

    def fill(self, points, colour, closed=True):
        """Fill the smooth closed shape through points."""
        self.draw.polygon(self.up(catmull_rom(points, closed)), fill=colour)

    def line(self, points, width=1.2, colour=INK, closed=False, taper=True):
        """An ink line through points; a pen stroke that thins at its ends."""
        path = catmull_rom(points, closed)
        if closed:
            path.append(path[0])
        lengths = [0.0]
        for a, b in zip(path, path[1:]):
            lengths.append(lengths[-1] + math.dist(a, b))
        total = lengths[-1] or 1.0
        i, d = 0, 0.0
        while d <= total:
            while i < len(lengths) - 2 and lengths[i + 1] < d:
                i += 1
            (ax, ay), (bx, by) = path[i], path[i + 1]
            u = (d - lengths[i]) / ((lengths[i + 1] - lengths[i]) or 1.0)
            r = width / 2
            if taper and not closed:
                r *= 0.45 + 0.55 * math.sin(math.pi * d / total)
            r *= 1 + 0.12 * math.sin(d * 0.9)        # a slightly wavering pen
            self.dot(ax + (bx - ax) * u, ay + (by - ay) * u, r, colour)
            d += 0.2

    def dot(self, x, y, r, colour):
        self.draw.ellipse(((x - r) * S, (y - r) * S, (x + r) * S, (y + r) * S),
                          fill=colour)

    def shape(self, points, colour, width=1.3, ink=INK):
        """A filled shape with an ink outline."""
        self.fill(points, colour)
        self.line(points, width, ink, closed=True)

    def ellipse(self, cx, cy, rx, ry, colour, width=None, ink=INK):
        box = ((cx - rx) * S, (cy - ry) * S, (cx + rx) * S, (cy + ry) * S)
        self.draw.ellipse(box, fill=colour)
        if width:
            pts = [(cx + rx * math.cos(a * math.pi / 12),
                    cy + ry * math.sin(a * math.pi / 12)) for a in range(24)]
            self.line(pts, width, ink, closed=True)


def placed(points, cx, cy, angle=0.0, scale=1.0):
    """Rotate points (degrees) and scale them about the origin, then move."""
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    return [(cx + scale * (x * c - y * s), cy + scale * (x * s + y * c))
            for x, y in points]


def heart_points(size):
    """A heart about size pixels wide, centred on the origin."""
    pts = []
    for i in range(32):
        t = 2 * math.pi * i / 32
        x = 16 * math.sin(t) ** 3
        y = -(13 * math.cos(t) - 5 * math.cos(2 * t)
              - 2 * math.cos(3 * t) - math.cos(4 * t))
        pts.append((x * size / 34, (y + 2) * size / 34))
    return pts


def cushion_points(w, h):
    """A plump cushion outline: a rounded box whose long sides sag a little."""
    pts = []
    for i in range(32):
        t = 2 * math.pi * i / 32
        c, s = math.cos(t), math.sin(t)
        x = math.copysign(abs(c) ** 0.75, c) * w / 2
        y = math.copysign(abs(s) ** 0.8, s) * h / 2 * (1 - 0.15 * c ** 4)
        pts.append((x, y))
    return pts


def big_pillow(sk, cx, cy, w, h, angle, cloth, seam, heart, dots):
    """A pillow on the title screen: cloth, soft shading, heart and dots."""
    sk.shape(placed(cushion_points(w, h), cx, cy, angle), cloth, 1.5)
    crease = [(-w * 0.33, -h * 0.28), (-w * 0.12, -h * 0.36), (w * 0.1, -h * 0.33)]
    sk.line(placed(crease, cx, cy, angle), 1.6, seam)
    under = [(-w * 0.3, h * 0.33), (0, h * 0.39), (w * 0.32, h * 0.31)]
    sk.line(placed(under, cx, cy, angle), 1.4, seam)
    sk.shape(placed(heart_points(h * 0.68), cx, cy, angle), heart, 1.1)
    (hx, hy), = placed([(-h * 0.12, -h * 0.12)], cx, cy, angle)
    sk.dot(hx, hy, h * 0.05, PAPER)                      # gloss on the heart
    for (dx, dy), colour in dots:
        (x, y), = placed([(dx * w, dy * h)], cx, cy, angle)
        sk.dot(x, y, 1.3, colour)


GREY_PILLOW_DOTS = [((-0.36, -0.05), RED), ((0.3, -0.22), RED),
                    ((0.36, 0.16), RED), ((-0.22, 0.25), RED),
                    ((0.12, 0.3), RED)]
OLIVE_PILLOW_DOTS = [((-0.36, -0.08), RED), ((0.3, -0.24), (248, 232, 0)),
                     ((0.37, 0.12), BLUE), ((-0.24, 0.24), (112, 200, 248)),
                     ((0.16, 0.3), RED), ((-0.1, -0.3), (112, 200, 248)),
                     ((-0.38, 0.18), (248, 232, 0))]


def draw_back_hair(sk):
    """Long hair falling behind the shoulders, drawn first."""
    hair = [(112, 84), (138, 62), (166, 82), (172, 116), (176, 150),
            (180, 178), (166, 184), (150, 176), (126, 176), (110, 184),
            (98, 178), (102, 148), (106, 114)]
    sk.shape(hair, INK, 1.0)
    for strand in ([(170, 120), (175, 150), (172, 176)],
                   [(106, 120), (101, 150), (104, 176)]):
        sk.line(strand, 0.9, (72, 72, 88))


def draw_yukata(sk):
    """The red yukata: robe, collar, yellow obi, hem and feet."""
    for foot in (126, 150):                           # feet in geta
        sk.shape([(foot - 7, 212), (foot + 7, 212), (foot + 7, 216),
                  (foot - 7, 216)], (176, 112, 56), 1.0)
        sk.shape([(foot - 5, 204), (foot + 5, 204), (foot + 6, 210),
                  (foot - 6, 210)], SKIN, 1.0)
    robe = [(116, 124), (138, 120), (160, 124), (168, 160), (176, 206),
            (138, 210), (100, 206), (108, 160)]
    sk.shape(robe, YUKATA, 1.5)
    sk.line([(150, 150), (156, 180), (160, 207)], 1.2)    # front overlap
    sk.shape([(128, 121), (138, 140), (148, 121), (152, 123), (138, 148),
              (124, 123)], PAPER, 1.1)                     # white collar
    sk.shape([(107, 150), (138, 153), (169, 150), (170, 166), (138, 169),
              (105, 166)], OBI, 1.3)
    sk.line([(108, 158), (138, 161), (168, 158)], 0.8, (200, 136, 24))
    for x, y in ((116, 186), (128, 196), (146, 192), (162, 184), (122, 138),
                 (158, 140), (112, 176), (150, 202)):
        draw_flower(sk, x, y)


def draw_flower(sk, x, y):
    """A little white five-petal flower on the yukata."""
    for k in range(5):
        a = math.radians(72 * k - 90)
        sk.dot(x + 2.2 * math.cos(a), y + 2.2 * math.sin(a), 1.5, PAPER)
    sk.dot(x, y, 1.0, OBI)


def draw_arms(sk):
    """One arm up with the grey pillow, the other out with the olive one."""
    sk.line([(101, 106), (94, 88), (88, 70)], 5.5, INK, taper=False)
    sk.line([(101, 106), (94, 88), (88, 70)], 3.4, SKIN, taper=False)
    big_pillow(sk, 72, 48, 82, 44, -14, GREY, (100, 100, 100), RED,
               GREY_PILLOW_DOTS)
    sk.shape([(83, 70), (86, 62), (92, 61), (94, 68), (90, 74)], SKIN, 1.1)
    sk.shape([(98, 102), (108, 98), (122, 116), (126, 134), (114, 152),
              (100, 148), (95, 124)], YUKATA, 1.4)                # sleeve
    sk.line([(104, 112), (103, 128), (106, 142)], 0.8, YUKATA_DARK)
    big_pillow(sk, 223, 126, 64, 37, 16, OLIVE, (96, 96, 0), BLUE,
               OLIVE_PILLOW_DOTS)
    sk.shape([(156, 124), (178, 122), (193, 123), (195, 134), (186, 140),
              (184, 158), (166, 161), (157, 150)], YUKATA, 1.4)   # sleeve
    sk.line([(172, 138), (174, 150), (172, 158)], 0.8, YUKATA_DARK)
    for x, y in ((108, 136), (113, 146), (180, 131), (164, 152)):
        draw_flower(sk, x, y)
    sk.shape([(193, 124), (199, 119), (205, 121), (206, 127), (203, 133),
              (197, 135), (193, 133)], SKIN, 1.1)                 # hand
    sk.line([(199, 124), (203, 126), (204, 130)], 0.8)            # thumb


def draw_head(sk):
    """Face, bangs, round glasses and a big smile."""
    sk.ellipse(138, 98, 24, 22, SKIN, 1.4)
    fringe = [(105, 122), (106, 86), (117, 68), (138, 61), (159, 68),
              (170, 86), (171, 122), (165, 123), (164, 101), (161, 91),
              (150, 89), (138, 90), (126, 89), (115, 91), (112, 101),
              (111, 123)]                        # straight bangs, side locks
    sk.shape(fringe, INK, 1.0)
    sk.line([(122, 71), (133, 66), (144, 66)], 1.6, (104, 104, 124))  # shine
    for cx, cheek in ((127, 119), (150, 158)):
        sk.ellipse(cheek, 113, 3.4, 1.9, (248, 150, 130))
        sk.dot(cx, 103, 2.2, INK)
        sk.dot(cx - 0.8, 102.1, 0.7, PAPER)
        pts = [(cx + 8 * math.cos(a * math.pi / 10),
                103 + 7 * math.sin(a * math.pi / 10)) for a in range(20)]
        sk.line(pts, 1.1, INK, closed=True)
    sk.line([(135, 102), (138.5, 100.5), (142, 102)], 1.0)         # bridge
    sk.shape([(132, 112), (145, 112), (142, 118), (138.5, 119.5),
              (135, 118)], (176, 32, 40), 0.9)                     # mouth
    sk.ellipse(138.5, 117.2, 2.4, 1.2, (248, 128, 128))


def draw_extras(sk):
    """Floor shadow, whoosh lines and sparkles around the figure."""
    sk.ellipse(138, 215, 46, 4, (226, 226, 226))
    for r in (52, 58):
        pts = [(72 + r * math.cos(math.radians(a)),
                52 + r * 0.62 * math.sin(math.radians(a)))
               for a in range(200, 262, 12)]
        sk.line(pts, 1.3, (150, 150, 150))
    for x, y, r, colour in ((126, 34, 5, OBI), (184, 82, 4, (112, 200, 248)),
                            (30, 96, 4, MAGENTA), (238, 170, 5, OBI),
                            (48, 150, 3, (112, 200, 248))):
        sparkle(sk, x, y, r, colour)


def sparkle(sk, x, y, r, colour):
    """A four-pointed twinkle."""
    pts = []
    for k in range(8):
        a = math.radians(45 * k - 90)
        d = r if k % 2 == 0 else r * 0.28
        pts.append((x + d * math.cos(a), y + d * math.sin(a)))
    sk.draw.polygon(sk.up(pts), fill=colour)


def letter_mask(ch, font, angle, bold=0):
    """A tight, slightly turned alpha mask of one character."""
    left, top, right, bottom = font.getbbox(ch)
    pad = 8 * S
    mask = Image.new("L", (right - left + 2 * pad, bottom - top + 2 * pad), 0)
    ImageDraw.Draw(mask).text((pad - left, pad - top), ch, font=font, fill=255,
                              stroke_width=bold, stroke_fill=255)
    mask = mask.rotate(angle, resample=Image.BICUBIC, expand=True)
    return mask.crop(mask.getbbox())


def vertical_text(sk, text, font_file, size, cx, top, cell, colour,
                  tilts=(0,), bold=0):
    """Stack text top to bottom, each character centred in its own cell."""
    font = ImageFont.truetype(font_file, size * S)
    for i, ch in enumerate(text):
        mask = letter_mask(ch, font, tilts[i % len(tilts)], int(bold * S))
        x = int(cx * S - mask.width / 2)
        y = int((top + cell * (i + 0.5)) * S - mask.height / 2)
        sk.img.paste(colour, (x, y, x + mask.width, y + mask.height), mask)


def text_line(sk, text, font_file, size, x, y, colour):
    """Ordinary left-to-right lettering with its top-left corner at x, y."""
    font = ImageFont.truetype(font_file, size * S)
    sk.draw.text((x * S, y * S), text, font=font, fill=colour)


KEY_COLOURS = [PAPER, INK, TITLE_BLUE, MAGENTA, TEAL, YUKATA, OBI, SKIN,
               GREY, OLIVE, RED, BLUE]


def palettise(img, limit):
    """Squeeze img into at most limit colours, keeping key colours exact."""
    q = img.quantize(colors=limit, method=Image.Quantize.MEDIANCUT,
                     dither=Image.Dither.NONE)
    pal = q.getpalette()[:3 * limit]
    for i in range(0, len(pal), 3):
        entry = tuple(pal[i:i + 3])
        near = min(KEY_COLOURS, key=lambda k: math.dist(k, entry))
        if math.dist(near, entry) < 14:
            pal[i:i + 3] = near
    q.putpalette(pal)
    return q.convert("RGB")


def title():
    """The 320x240 title screen, at most 160 colours."""
    sk = Sketch(TITLE_W, TITLE_H, PAPER)
    draw_extras(sk)
    draw_back_hair(sk)
    draw_yukata(sk)
    draw_arms(sk)
    draw_head(sk)
    text_line(sk, "まくら投げで勝負だ！", GOTHIC, 15, 6, 4, TITLE_BLUE)
    vertical_text(sk, "Quillaby", MINCHO, 31, 298, 3, 28.6, INK,
                  tilts=(4, -3, 2, -4, 3, -2, 4, -3), bold=1.3)
    vertical_text(sk, "Orsolen", PGOTHIC, 18, 267, 10, 19, TITLE_BLUE,
                  tilts=(-3, 2, -2, 3, -2, 2, -3), bold=0.4)
    text_line(sk, "クリックでスタート", GOTHIC, 13, 8, 221, MAGENTA)
    text_line(sk, "Ver 1.0", GOTHIC, 12, 200, 222, TEAL)
    small = sk.img.resize((TITLE_W, TITLE_H), Image.BOX)
    return palettise(small, 160)


# ---------------------------------------------------------------- main
def main():
    pictures = {
        "player": character(RED, LONG_HAIR),
        "rival": character(PINK, BOB_HAIR),
        "beloved": character(GREEN, SHORT_HAIR),
        "opponent": character(BLUE, SWEPT_HAIR, face_right=True),
        "pillow_opponent": opponent_pillow(),
        "pillow_player": player_pillow(),
        "title": title(),
        "icon": icon(),
    }
    for name, img in pictures.items():
        print("wrote", os.path.relpath(save_png(img, name)))


if __name__ == "__main__":
    main()
