#!/usr/bin/env python3
"""Writes resources/btnpict.inc: the pictures of the built-in button symbols.

Each picture holds its frames stacked from the top without gaps. The check
boxes and radio buttons (226 to 229) are monochrome, numbered as themselves,
with six frames: unchecked, pressed, disabled, checked, checked and pressed,
checked and disabled. The other symbols are 16-colour pictures (number +
1000): 208 and 209 four frames of 65 x 26; 211 to 219 two frames of 27 x 26
(Up, Down); 220 to 225, 238 and 239 four frames of 23 x 22 (Up, Down, Up &
Checked, Disabled); 230 to 237 two frames of 43 x 26 (Up, Down).

Characters: '.' white, '#' black, 's' light grey, 'd' dark grey, and the
colours r g b y c m (platform/pres.h). Run from the source root:
    python3 tools/btnpictures.py
"""

import os


def blank(w, h, c='.'):
    return [[c] * w for _ in range(h)]


def rect_outline(g, l, t, r, b, c):
    for x in range(l, r):
        g[t][x] = c
        g[b - 1][x] = c
    for y in range(t, b):
        g[y][l] = c
        g[y][r - 1] = c


def fill(g, l, t, r, b, c):
    for y in range(t, b):
        for x in range(l, r):
            g[y][x] = c


def in_ellipse(x, y, l, t, r, b):
    cx, cy = (l + r - 1) / 2, (t + b - 1) / 2
    rx, ry = (r - l) / 2, (b - t) / 2
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def ellipse(g, l, t, r, b, inner, outline):
    for y in range(t, b):
        for x in range(l, r):
            if not in_ellipse(x, y, l, t, r, b):
                continue
            edge = any(not in_ellipse(x + dx, y + dy, l, t, r, b)
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            g[y][x] = outline if edge else inner


def checker(g, c):
    """Every other pixel of colour c becomes white: a greyed monochrome."""
    for y, row in enumerate(g):
        for x, v in enumerate(row):
            if v == c and (x + y) % 2:
                row[x] = '.'


# Check boxes and radio buttons, monochrome.

def check_box(size, mac):
    frames = []
    for checked in (False, True):
        for kind in ('up', 'down', 'disabled'):
            g = blank(size, size)
            rect_outline(g, 0, 0, size, size, '#')
            if kind == 'down':
                rect_outline(g, 1, 1, size - 1, size - 1, '#')
            if checked:
                for i in range(1, size - 1):
                    g[i][i] = '#'
                    g[i][size - 1 - i] = '#'
            if kind == 'disabled':
                checker(g, '#')
            frames.append(g)
    order = [frames[0], frames[1], frames[2], frames[3], frames[4], frames[5]]
    return order


def radio(size, mac):
    frames = []
    for checked in (False, True):
        for kind in ('up', 'down', 'disabled'):
            g = blank(size, size)
            ellipse(g, 0, 0, size, size, '.', '#')
            if kind == 'down':
                ellipse(g, 1, 1, size - 1, size - 1, '.', '#')
            if checked:
                m = size // 2
                d = 2 if size >= 13 else 2
                fill(g, m - d, m - d, m + d + (size % 2), m + d + (size % 2), '#')
            if kind == 'disabled':
                checker(g, '#')
            frames.append(g)
    return frames


# Coloured symbols.

def bevel_button(w, h, face, down, shape='rect', checked=False, disabled=False):
    g = blank(w, h)
    if shape == 'oval':
        ellipse(g, 0, 0, w, h, face, '#')
        if not disabled:
            # Light upper left, dark lower right inside the outline.
            for y in range(1, h - 1):
                for x in range(1, w - 1):
                    if g[y][x] != face:
                        continue
                    near_edge = any(g[y + dy][x + dx] == '#' for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                    if near_edge:
                        upper = (x < w / 2 and y < h * 0.75) or y < h / 2
                        light = upper != down
                        g[y][x] = '.' if light else 'd'
        return g
    rect_outline(g, 0, 0, w, h, '#')
    if shape == 'round':
        for (x, y) in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
            g[y][x] = '.'
        for (x, y) in ((1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)):
            g[y][x] = '#'
    fill(g, 1, 1, w - 1, h - 1, face)
    if shape == 'round':
        for (x, y) in ((1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)):
            g[y][x] = '#'
    if disabled:
        rect_outline(g, 1, 1, w - 1, h - 1, face)
        return g
    light, dark = ('d', '.') if down else ('.', 'd')
    for i in (1, 2):
        for x in range(i, w - i):
            g[i][x] = light
            g[h - 1 - i][x] = dark
        for y in range(i, h - i):
            g[y][i] = light
            g[y][w - 1 - i] = dark
    if shape == 'round':
        for (x, y) in ((1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)):
            g[y][x] = '#'
    if checked:
        rect_outline(g, 4, 4, w - 4, h - 4, '#')
    return g


def stamp(g, glyph, colour, dx=0, dy=0):
    """Draws a glyph (rows of 'x') centred on the picture, moved by (dx, dy)."""
    h, w = len(g), len(g[0])
    gh, gw = len(glyph), max(len(r) for r in glyph)
    top = (h - gh) // 2 + dy
    left = (w - gw) // 2 + dx
    for y, row in enumerate(glyph):
        for x, c in enumerate(row):
            if c == 'x':
                g[top + y][left + x] = colour


GLYPHS = {
    'left': ["....x", "...xx", "..xxx", ".xxxx", "xxxxx", ".xxxx", "..xxx", "...xx", "....x"],
    'right': ["x....", "xx...", "xxx..", "xxxx.", "xxxxx", "xxxx.", "xxx..", "xx...", "x...."],
    'up': ["....x....", "...xxx...", "..xxxxx..", ".xxxxxxx.", "xxxxxxxxx"],
    'down': ["xxxxxxxxx", ".xxxxxxx.", "..xxxxx..", "...xxx...", "....x...."],
    'first': ["x....x", "x...xx", "x..xxx", "x.xxxx", "xxxxxx", "x.xxxx", "x..xxx", "x...xx", "x....x"],
    'last': ["x....x", "xx...x", "xxx..x", "xxxx.x", "xxxxxx", "xxxx.x", "xxx..x", "xx...x", "x....x"],
    'stop': ["xxxxxxx"] * 7,
    'back': ["....x....x", "...xx...xx", "..xxx..xxx", ".xxxx.xxxx", "xxxxxxxxxx", ".xxxx.xxxx", "..xxx..xxx",
             "...xx...xx", "....x....x"],
    'help': [".xxxx.", "xx..xx", "....xx", "...xx.", "..xx..", "..xx..", "......", "..xx..", "..xx.."],
}


def glyph_button(w, h, glyph, colour):
    frames = []
    for down in (False, True):
        g = bevel_button(w, h, 's', down)
        stamp(g, GLYPHS[glyph], colour, 1 if down else 0, 1 if down else 0)
        frames.append(g)
    return frames


def four_state(w, h, face, shape, mark=None, mark_colour='#'):
    frames = []
    for kind in ('up', 'down', 'checked', 'disabled'):
        g = bevel_button(w, h, face, kind == 'down', shape, checked=(kind == 'checked'),
                         disabled=(kind == 'disabled'))
        if mark:
            shift = 1 if kind == 'down' else 0
            stamp(g, mark, 'd' if kind == 'disabled' else mark_colour, shift, shift)
        frames.append(g)
    return frames


DOT = [".xxx.", "xxxxx", "xxxxx", "xxxxx", ".xxx."]
DIAMOND = ["...x...", "..xxx..", ".xxxxx.", "xxxxxxx", ".xxxxx.", "..xxx..", "...x..."]


def two_state_oval(w, h, face):
    return [bevel_button(w, h, face, down, 'oval') for down in (False, True)]


def pictures():
    out = []
    # Check boxes and radio buttons: 226 and 228 Macintosh (12 x 12), 227
    # and 229 Windows (13 x 13).
    out.append((226, check_box(12, True), 'monochrome Macintosh check box'))
    out.append((227, check_box(13, False), 'monochrome Windows check box'))
    out.append((228, radio(12, True), 'monochrome Macintosh radio button'))
    out.append((229, radio(13, False), 'monochrome Windows radio button'))
    # Wide push buttons.
    out.append((1208, four_state(65, 26, 's', 'rect'), 'wide square-cornered push button'))
    out.append((1209, four_state(65, 26, 's', 'round'), 'wide round-cornered push button'))
    # Navigation buttons.
    for n, (glyph, colour) in enumerate([('left', '#'), ('right', '#'), ('up', '#'), ('down', '#'),
                                         ('first', '#'), ('last', '#'), ('stop', 'r'), ('back', 'b'),
                                         ('help', 'b')]):
        out.append((1211 + n, glyph_button(27, 26, glyph, colour), 'navigation button: ' + glyph))
    # Small coloured buttons.
    for n, colour in enumerate('rgbycm'):
        out.append((1220 + n, four_state(23, 22, 's', 'rect', DOT, colour), 'small button with a dot of ' + colour))
    # Ovals.
    for n, colour in enumerate('srgbycmd'):
        out.append((1230 + n, two_state_oval(43, 26, colour), 'oval button of ' + colour))
    out.append((1238, four_state(23, 22, 's', 'round', DIAMOND, 'b'), 'small button with a diamond'))
    out.append((1239, four_state(23, 22, 's', 'round', DOT, '#'), 'small round-cornered button with a dot'))
    return out


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    lines = ['// Generated by tools/btnpictures.py: the pictures of the built-in button',
             '// symbols, frames stacked from the top. Included at the end of the',
             '// picture table in resources/pictures.cpp.']
    for number, frames, what in pictures():
        lines.append('    // %d: %s, %d frames.' % (number, what, len(frames)))
        lines.append('    {RES_TYPE_BITMAP, %d, 0, 0,' % number)
        lines.append('     {')
        for g in frames:
            for row in g:
                lines.append('         "%s",' % ''.join(row))
        lines.append('     }},')
    with open(os.path.join(root, 'resources', 'btnpict.inc'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
