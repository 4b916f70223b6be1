#!/usr/bin/env python3
"""Renders a coloured tmux capture (capture-pane -e -p) as a PNG picture.

Reads the capture on standard input and writes the PNG to the file named by
the first argument. Only the Python standard library is used: the picture is
drawn with a built-in 5 x 7 pixel font for ASCII, shapes for the block,
shade and line characters of code page 437, and written with zlib.

    ansi_to_png.py OUT.png [COLUMNS ROWS] < capture
"""

import struct
import sys
import zlib

SCALE = 2                    # screen pixels per font pixel
CELL_W, CELL_H = 6, 11       # a cell in font pixels: 5 x 7 body, 2 rows below, gaps
PIXEL_W, PIXEL_H = CELL_W * SCALE, CELL_H * SCALE
MARGIN = 12                  # black border around the screen, in pixels

# Rows of each glyph, top to bottom: 7 body rows, then optional rows below
# the baseline for descenders. '#' is a lit pixel.
FONT_TEXT = r"""
! ..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..
" .#.#. .#.#. .#.#. ..... ..... ..... .....
# .#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.
$ ..#.. .#### #.#.. .###. ..#.# ####. ..#..
% ##... ##..# ...#. ..#.. .#... #..## ...##
& .##.. #..#. #.#.. .#... #.#.# #..#. .##.#
' ..#.. ..#.. .#... ..... ..... ..... .....
( ...#. ..#.. .#... .#... .#... ..#.. ...#.
) .#... ..#.. ...#. ...#. ...#. ..#.. .#...
* ..... ..#.. #.#.# .###. #.#.# ..#.. .....
+ ..... ..#.. ..#.. ##### ..#.. ..#.. .....
, ..... ..... ..... ..... ..... .##.. ..#.. .#...
- ..... ..... ..... ##### ..... ..... .....
. ..... ..... ..... ..... ..... .##.. .##..
/ ..... ....# ...#. ..#.. .#... #.... .....
0 .###. #...# #..## #.#.# ##..# #...# .###.
1 ..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.
2 .###. #...# ....# ...#. ..#.. .#... #####
3 ##### ...#. ..#.. ...#. ....# #...# .###.
4 ...#. ..##. .#.#. #..#. ##### ...#. ...#.
5 ##### #.... ####. ....# ....# #...# .###.
6 ..##. .#... #.... ####. #...# #...# .###.
7 ##### ....# ...#. ..#.. .#... .#... .#...
8 .###. #...# #...# .###. #...# #...# .###.
9 .###. #...# #...# .#### ....# ...#. .##..
: ..... .##.. .##.. ..... .##.. .##.. .....
; ..... .##.. .##.. ..... .##.. ..#.. .#...
< ...#. ..#.. .#... #.... .#... ..#.. ...#.
= ..... ..... ##### ..... ##### ..... .....
> .#... ..#.. ...#. ....# ...#. ..#.. .#...
? .###. #...# ....# ...#. ..#.. ..... ..#..
@ .###. #...# ....# .##.# #.#.# #.#.# .###.
A .###. #...# #...# ##### #...# #...# #...#
B ####. #...# #...# ####. #...# #...# ####.
C .###. #...# #.... #.... #.... #...# .###.
D ###.. #..#. #...# #...# #...# #..#. ###..
E ##### #.... #.... ####. #.... #.... #####
F ##### #.... #.... ####. #.... #.... #....
G .###. #...# #.... #.### #...# #...# .####
H #...# #...# #...# ##### #...# #...# #...#
I .###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.
J ..### ...#. ...#. ...#. ...#. #..#. .##..
K #...# #..#. #.#.. ##... #.#.. #..#. #...#
L #.... #.... #.... #.... #.... #.... #####
M #...# ##.## #.#.# #.#.# #...# #...# #...#
N #...# #...# ##..# #.#.# #..## #...# #...#
O .###. #...# #...# #...# #...# #...# .###.
P ####. #...# #...# ####. #.... #.... #....
Q .###. #...# #...# #...# #.#.# #..#. .##.#
R ####. #...# #...# ####. #.#.. #..#. #...#
S .#### #.... #.... .###. ....# ....# ####.
T ##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..
U #...# #...# #...# #...# #...# #...# .###.
V #...# #...# #...# #...# #...# .#.#. ..#..
W #...# #...# #...# #.#.# #.#.# #.#.# .#.#.
X #...# #...# .#.#. ..#.. .#.#. #...# #...#
Y #...# #...# .#.#. ..#.. ..#.. ..#.. ..#..
Z ##### ....# ...#. ..#.. .#... #.... #####
[ .###. .#... .#... .#... .#... .#... .###.
\ ..... #.... .#... ..#.. ...#. ....# .....
] .###. ...#. ...#. ...#. ...#. ...#. .###.
^ ..#.. .#.#. #...# ..... ..... ..... .....
_ ..... ..... ..... ..... ..... ..... ..... #####
` .#... ..#.. ...#. ..... ..... ..... .....
a ..... ..... .###. ....# .#### #...# .####
b #.... #.... #.##. ##..# #...# #...# ####.
c ..... ..... .###. #.... #.... #...# .###.
d ....# ....# .##.# #..## #...# #...# .####
e ..... ..... .###. #...# ##### #.... .###.
f ..##. .#..# .#... ###.. .#... .#... .#...
g ..... ..... .#### #...# #...# #...# .#### ....# .###.
h #.... #.... #.##. ##..# #...# #...# #...#
i ..#.. ..... .##.. ..#.. ..#.. ..#.. .###.
j ...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##..
k #.... #.... #..#. #.#.. ##... #.#.. #..#.
l .##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.
m ..... ..... ##.#. #.#.# #.#.# #.#.# #.#.#
n ..... ..... #.##. ##..# #...# #...# #...#
o ..... ..... .###. #...# #...# #...# .###.
p ..... ..... ####. #...# #...# #...# ####. #.... #....
q ..... ..... .#### #...# #...# #...# .#### ....# ....#
r ..... ..... #.##. ##..# #.... #.... #....
s ..... ..... .###. #.... .###. ....# ####.
t .#... .#... ###.. .#... .#... .#..# ..##.
u ..... ..... #...# #...# #...# #..## .##.#
v ..... ..... #...# #...# #...# .#.#. ..#..
w ..... ..... #...# #...# #.#.# #.#.# .#.#.
x ..... ..... #...# .#.#. ..#.. .#.#. #...#
y ..... ..... #...# #...# #...# #...# .#### ....# .###.
z ..... ..... ##### ...#. ..#.. .#... #####
{ ...#. ..#.. ..#.. .#... ..#.. ..#.. ...#.
| ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..
} .#... ..#.. ..#.. ...#. ..#.. ..#.. .#...
~ ..... ..... .#... #.#.# ...#. ..... .....
\u2191 ..#.. .###. #.#.# ..#.. ..#.. ..#.. ..#..
\u2193 ..#.. ..#.. ..#.. ..#.. #.#.# .###. ..#..
\u2190 ..... ..#.. .#... ##### .#... ..#.. .....
\u2192 ..... ..#.. ...#. ##### ...#. ..#.. .....
\u25a0 ..... ..... .###. .###. .###. ..... .....
"""


def load_font():
    font = {}
    for line in FONT_TEXT.strip("\n").split("\n"):
        key, *rows = line.split(" ")
        if key.startswith("\\u"):
            key = chr(int(key[2:], 16))
        font[key] = rows
    return font


FONT = load_font()

# Line characters: which arms leave the centre (left, right, up, down) and
# whether they are doubled.
LINES = {
    "\u2500": "lr", "\u2502": "ud", "\u250c": "rd", "\u2510": "ld", "\u2514": "ru", "\u2518": "lu",
    "\u251c": "rud", "\u2524": "lud", "\u252c": "lrd", "\u2534": "lru", "\u253c": "lrud",
    "\u2550": "LR", "\u2551": "UD", "\u2554": "RD", "\u2557": "LD", "\u255a": "RU", "\u255d": "LU",
    "\u2560": "RUD", "\u2563": "LUD", "\u2566": "LRD", "\u2569": "LRU", "\u256c": "LRUD",
}


def xterm_colour(index):
    """The RGB of an xterm-256 colour index."""
    base = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205),
            (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255),
            (255, 0, 255), (0, 255, 255), (255, 255, 255)]
    if index < 16:
        return base[index]
    if index < 232:
        steps = [0, 95, 135, 175, 215, 255]
        index -= 16
        return (steps[index // 36], steps[index // 6 % 6], steps[index % 6])
    grey = 8 + 10 * (index - 232)
    return (grey, grey, grey)


DEFAULT_FG = xterm_colour(248)  # light grey on black, as the DOS screen
DEFAULT_BG = xterm_colour(16)


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None
        self.bg = None
        self.bold = False
        self.reverse = False

    def apply(self, parameters):
        values = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
        i = 0
        while i < len(values):
            v = values[i]
            if v == 0:
                self.reset()
            elif v == 1:
                self.bold = True
            elif v == 22:
                self.bold = False
            elif v == 7:
                self.reverse = True
            elif v == 27:
                self.reverse = False
            elif 30 <= v <= 37:
                self.fg = v - 30
            elif 90 <= v <= 97:
                self.fg = v - 90 + 8
            elif 40 <= v <= 47:
                self.bg = v - 40
            elif 100 <= v <= 107:
                self.bg = v - 100 + 8
            elif v == 39:
                self.fg = None
            elif v == 49:
                self.bg = None
            elif v in (38, 48) and i + 2 < len(values) and values[i + 1] == 5:
                if v == 38:
                    self.fg = values[i + 2]
                else:
                    self.bg = values[i + 2]
                i += 2
            i += 1

    def colours(self):
        fg = DEFAULT_FG if self.fg is None else xterm_colour(self.fg + (8 if self.bold and self.fg < 8 else 0))
        bg = DEFAULT_BG if self.bg is None else xterm_colour(self.bg)
        return (bg, fg) if self.reverse else (fg, bg)


def parse(capture, columns, rows):
    """The capture as rows of (character, foreground, background) cells."""
    blank = (" ", DEFAULT_FG, DEFAULT_BG)
    grid = [[blank] * columns for _ in range(rows)]
    pen = Pen()
    row = column = 0
    i = 0
    while i < len(capture):
        c = capture[i]
        if c == "\x1b" and capture[i + 1:i + 2] == "[":
            end = i + 2
            while end < len(capture) and not ("@" <= capture[end] <= "~"):
                end += 1
            if end < len(capture) and capture[end] == "m":
                pen.apply(capture[i + 2:end])
            i = end + 1
            continue
        if c == "\n":
            row += 1
            column = 0
        elif row < rows and column < columns:
            fg, bg = pen.colours()
            grid[row][column] = (c, fg, bg)
            column += 1
        i += 1
    return grid


def draw_cell(picture, width, x0, y0, character, fg, bg):
    """Paints one cell into the RGB rows of `picture`."""
    def lit(x, y):
        if character == "\u2588":
            return True
        if character == "\u258c":
            return x < PIXEL_W // 2
        if character == "\u2590":
            return x >= PIXEL_W // 2
        if character == "\u2580":
            return y < PIXEL_H // 2
        if character == "\u2584":
            return y >= PIXEL_H // 2
        if character in "\u2591\u2592\u2593":
            a, b = (x // SCALE) % 2, (y // SCALE) % 2
            return {"\u2591": a == 0 and b == 0, "\u2592": a == b, "\u2593": not (a == 0 and b == 0)}[character]
        if character in LINES:
            arms = LINES[character]
            doubled = arms.isupper()
            arms = arms.lower()
            cx, cy = PIXEL_W // 2, PIXEL_H // 2
            offsets = (-3, 2) if doubled else (-1,)
            for o in offsets:
                in_row = cy + o <= y < cy + o + 2
                in_col = cx + o <= x < cx + o + 2
                if in_row and (("l" in arms and x < cx + 1) or ("r" in arms and x >= cx - 1)):
                    return True
                if in_col and (("u" in arms and y < cy + 1) or ("d" in arms and y >= cy - 1)):
                    return True
            return False
        glyph = FONT.get(character)
        if glyph is None:
            if character == " ":
                return False
            # No shape for it: a hollow box, as terminals show a missing glyph.
            fx, fy = x // SCALE, y // SCALE
            return 1 <= fy <= 7 and 0 <= fx <= 4 and (fx in (0, 4) or fy in (1, 7))
        fx, fy = x // SCALE, y // SCALE - 1  # one blank font row above the body
        return 0 <= fy < len(glyph) and fx < 5 and glyph[fy][fx] == "#"

    for y in range(PIXEL_H):
        line = picture[y0 + y]
        for x in range(PIXEL_W):
            colour = fg if lit(x, y) else bg
            at = 3 * (x0 + x)
            line[at:at + 3] = bytes(colour)


def write_png(path, width, height, picture):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(line) for line in picture)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    if len(sys.argv) not in (2, 4):
        sys.exit("usage: ansi_to_png.py OUT.png [COLUMNS ROWS] < capture")
    columns, rows = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) == 4 else (80, 25)
    capture = sys.stdin.buffer.read().decode("utf-8", errors="replace")
    grid = parse(capture, columns, rows)
    width = columns * PIXEL_W + 2 * MARGIN
    height = rows * PIXEL_H + 2 * MARGIN
    picture = [bytearray(bytes(DEFAULT_BG) * width) for _ in range(height)]
    for r, cells in enumerate(grid):
        for c, (character, fg, bg) in enumerate(cells):
            draw_cell(picture, width, MARGIN + c * PIXEL_W, MARGIN + r * PIXEL_H, character, fg, bg)
    write_png(sys.argv[1], width, height, picture)


if __name__ == "__main__":
    main()
