#!/usr/bin/env python3
"""Writes resources/sympict.inc: the pictures of the map symbols.

Symbol n is bitmap 500 + n. Every symbol a map draws is here: 0 to 44, 55
and 58 to 74; and 56, the link mark of a library window's row. Each picture is monochrome; where the symbol is drawn over
what lies below it (it is not a plain rectangle) bitmap 3500 + n is its
mask. Start and end of a flowline also have a 16-colour variant (1500 +
n). Hot spots and heights must agree with the symbol table of
graphics/symdim.cpp, whose test checks every picture against it.

Icon glyphs are framed tiles without a mask: they are drawn in two colours
(black on the icon's colour, or the icon's colour on black), so the whole
tile shows the icon's colour.

Art characters: '#' black, '.' white, ' ' transparent (white in the
picture, outside the mask). Run from the source root:
    python3 tools/sympictures.py
It prints each symbol's table word (hot x | hot y << 5 | height << 10) for
graphics/symdim.cpp.
"""

import os

# Glyph tiles: 19 x 16 with the hot spot at the top centre; the Display,
# Motion and Erase glyphs are 13 wide (Motion reaches 2 rows above its top).
GLYPH_W, GLYPH_H = 19, 16
NARROW_W = 13

# Digits of 3 x 5 for the navigate glyphs' destination kinds.
DIGITS = {
    '0': ["###", "#.#", "#.#", "#.#", "###"],
    '1': [".#.", "##.", ".#.", ".#.", "###"],
    '2': ["###", "..#", "###", "#..", "###"],
    '3': ["###", "..#", ".##", "..#", "###"],
    '4': ["#.#", "#.#", "###", "..#", "..#"],
    '5': ["###", "#..", "###", "..#", "###"],
    '6': ["###", "#..", "###", "#.#", "###"],
    '7': ["###", "..#", ".#.", ".#.", ".#."],
    '8': ["###", "#.#", "###", "#.#", "###"],
    '9': ["###", "#.#", "###", "..#", "###"],
    '?': ["##.", "..#", ".#.", "...", ".#."],
    '=': ["...", "###", "...", "###", "..."],
}


def blank(w, h, c='.'):
    return [[c] * w for _ in range(h)]


def stamp(g, art, left, top):
    """Copies art (rows of '#', '.', ' ') into g; ' ' leaves g unchanged."""
    for y, row in enumerate(art):
        for x, c in enumerate(row):
            if c != ' ':
                g[top + y][left + x] = c


def frame(w, h, top=0):
    g = blank(w, h)
    for x in range(w):
        g[top][x] = '#'
        g[h - 1][x] = '#'
    for y in range(top, h):
        g[y][0] = '#'
        g[y][w - 1] = '#'
    return g


def glyph(art, w=GLYPH_W, h=GLYPH_H, top=0, dy=0):
    """A framed tile with the art centred inside the frame."""
    g = frame(w, h, top)
    aw = max(len(r) for r in art)
    ah = len(art)
    stamp(g, art, (w - aw) // 2, top + (h - top - ah) // 2 + dy)
    return g


def text_art(chars):
    rows = ['' for _ in range(5)]
    for i, c in enumerate(chars):
        for y in range(5):
            rows[y] += ('.' if i else '') + DIGITS[c][y]
    return rows


DISPLAY = [
    "#########",
    "#.......#",
    "#.....#.#",
    "#..#....#",
    "#.###...#",
    "#######.#",
    "#########",
    "...###...",
    ".#######.",
]

MOTION = [
    "......####",
    ".......###",
    "......####",
    ".....###.#",
    "....###...",
    "...###....",
    "..###.....",
    ".###......",
    "###.......",
    "##........",
    "#.........",
]

ERASE = [
    "#.......#",
    ".#.....#.",
    "..#...#..",
    "...#.#...",
    "....#....",
    "...#.#...",
    "..#...#..",
    ".#.....#.",
    "#.......#",
]

INTERACTION = [
    "..#####..",
    ".##...##.",
    ".##...##.",
    "......##.",
    ".....##..",
    "....##...",
    "....##...",
    ".........",
    "....##...",
    "....##...",
]

DIAMOND = [
    "......#......",
    ".....#.#.....",
    "....#...#....",
    "...#.....#...",
    "..#.......#..",
    ".#.........#.",
    "#...........#",
    ".#.........#.",
    "..#.......#..",
    "...#.....#...",
    "....#...#....",
    ".....#.#.....",
    "......#......",
]

MAP = [
    "#####.......",
    "#...#.......",
    "#####.......",
    "..#.........",
    "..#..#####..",
    "..####...#..",
    "..#..#####..",
    "..#.........",
    "#####.......",
    "#...#.......",
    "#####.......",
]

WAIT = [
    "#########",
    ".#.....#.",
    "..#...#..",
    "...#.#...",
    "....#....",
    "...#.#...",
    "..#.#.#..",
    ".#.###.#.",
    "#########",
]

CALC = [
    "###########",
    "...........",
    "...........",
    "###########",
    "...........",
    "...........",
    "###########",
]

MOVIE = [
    "#############",
    "#.#.#.#.#.#.#",
    "#############",
    "#...#...#...#",
    "#...#...#...#",
    "#...#...#...#",
    "#############",
    "#.#.#.#.#.#.#",
    "#############",
]

SOUND = [
    "....#.....",
    "...##..#..",
    "..#.#...#.",
    "###.#.#..#",
    "#...#..#.#",
    "#...#..#.#",
    "###.#.#..#",
    "..#.#...#.",
    "...##..#..",
    "....#.....",
]

VIDEO = [
    "###########..",
    "#.........#.#",
    "#.........###",
    "#..#####..#.#",
    "#..#...#..#.#",
    "#..#####..###",
    "#.........#.#",
    "###########..",
]

FRAMEWORK = [
    "#############",
    "#...........#",
    "#.#########.#",
    "#.#.......#.#",
    "#.#.#####.#.#",
    "#.#.#...#.#.#",
    "#.#.#####.#.#",
    "#.#.......#.#",
    "#.#########.#",
    "#...........#",
    "#############",
]

ARROW_RIGHT = [
    "....#..",
    "....##.",
    "#######",
    "....##.",
    "....#..",
]


def navigate(label):
    """The navigate glyph: an arrow over the destination's label."""
    g = frame(GLYPH_W, GLYPH_H)
    stamp(g, ARROW_RIGHT, 2, 2)
    art = text_art(label)
    stamp(g, art, GLYPH_W - 2 - len(art[0]), GLYPH_H - 7)
    return g


def decision(dots):
    g = glyph(DIAMOND)
    # Branching mode: 0 to 3 dots in the diamond's middle row.
    xs = {0: [], 1: [9], 2: [8, 10], 3: [7, 9, 11]}[dots]
    for x in xs:
        g[7][x] = '#'
    return g


def flowline_cap(top_bar):
    """Start (hot spot bottom centre) and end (top centre): 7 x 5 blocks."""
    rows = ["#######", "#.....#", "#.....#", "#.....#", "#######"]
    return [list(r) for r in rows]


def art(rows):
    return [list(r) for r in rows]


# The symbols: (symbol, hot x, hot y, art rows (or grid), what).
def symbols():
    out = []
    out.append((0, 3, 4, flowline_cap(False), 'start of a flowline'))
    out.append((1, 3, 0, flowline_cap(True), 'end of a flowline'))
    out.append((2, 6, 0, glyph(DISPLAY, NARROW_W), 'glyph: Display'))
    out.append((3, 6, 2, glyph(MOTION, NARROW_W, GLYPH_H + 2), 'glyph: Motion'))
    out.append((4, 6, 0, glyph(ERASE, NARROW_W), 'glyph: Erase'))
    out.append((5, 9, 0, glyph(INTERACTION), 'glyph: Interaction'))
    out.append((6, 9, 0, decision(0), 'glyph: Decision, sequential'))
    out.append((7, 9, 0, decision(2), 'glyph: Decision, branching mode 2'))
    out.append((8, 9, 0, decision(1), 'glyph: Decision, branching mode 1'))
    out.append((9, 9, 0, decision(3), 'glyph: Decision, branching mode 3'))
    out.append((10, 9, 0, glyph(MAP), 'glyph: Map'))
    out.append((11, 9, 0, glyph(WAIT), 'glyph: Wait'))
    out.append((12, 9, 0, glyph(CALC), 'glyph: Calc'))
    out.append((13, 9, 0, glyph(MOVIE), 'glyph: Movie'))
    out.append((14, 9, 0, glyph(SOUND), 'glyph: Sound'))
    out.append((15, 9, 0, glyph(VIDEO), 'glyph: Video'))
    # Response-type marks, response types 2 to 11.
    out.append((16, 3, 2, art(["#########", "#.......#", "#.#.....#", "#.#.....#", "#########"]),
                'response type: text entry'))
    out.append((17, 4, 2, art(["#.#.#.#.#", ".........", "#.......#", ".........", "#.#.#.#.#"]),
                'response type: click/touch area'))
    out.append((18, 3, 2, art(["######", "#....#", "#.##.#", "#....#", "######"]),
                'response type: move object (target area)'))
    out.append((19, 4, 3, art(["#########", "#########", ".#.....#.", ".#.###.#.", ".#..#..#.", ".#######."]),
                'response type: pull-down menu'))
    out.append((20, 3, 2, art(["#######", "#.....#", "#.###.#", "#.....#", "#######"]),
                'response type: keypress'))
    out.append((21, 4, 2, art([".#######.", "#.......#", "#.#####.#", "#.......#", ".#######."]),
                'response type: push button'))
    out.append((22, 2, 1, art(["######", "......", "######"]), 'response type: conditional'))
    out.append((23, 3, 3, art(["..###..", ".#.#..#", "#..#...", "#..###.", "#.....#", ".#...#.", "..###.."]),
                'response type: time limit'))
    out.append((24, 2, 2, art([".#.#.", "#####", ".#.#.", "#####", ".#.#."]), 'response type: tries limit'))
    out.append((25, 3, 3, art(["#......", "##.....", "###....", "####...", "#####..", "##.##..", "#...##."]),
                'response type: click object'))
    # Results and path ends (drawn over a box of the window colour).
    out.append((26, 0, 2, art(["..#......", ".##......", "#########", ".##.....#", "..#######"]),
                'result: Try Again (loops back to the left)'))
    out.append((27, 8, 2, art(["......#..", "......##.", "#########", "......##.", "......#.."]),
                'result: Exit Interaction'))
    out.append((28, 3, 2, art(["...#...", "...#...", "#######", ".#####.", "...#..."]),
                'result: Continue'))
    out.append((29, 3, 1, art([".#...#.", "#######", ".#...#."]), 'two-way arrow'))
    out.append((30, 3, 4, art(["#######", ".#####.", "..###..", "...#...", "...#..."]),
                'joint where the flowline meets an icon'))
    out.append((31, 0, 0, art(["..#......#..", ".##......##.", "############", ".##......##.", "..#......#.."]),
                'arrow: more branches'))
    out.append((32, 0, 3, art(["...#", "..##", ".###", "####", ".###", "..##", "...#"]),
                'end of a path that rejoins the flowline'))
    out.append((33, 2, 5, art(["..#..", ".###.", "#####", "..#..", "..#..", "..#.."]),
                'start of the return path'))
    out.append((34, 0, 0, art(["#....", "#....", "#....", "#.#.#", "#.##.", "####."]), 'end of the exit path'))
    out.append((35, 3, 2, art(["...#...", "..###..", "#######", "...#...", "...#..."]), 'result: Return'))
    out.append((36, 17, 0, art(["..#..............#", ".##..............#", "##################",
                                 ".##...............", "..#..............."]),
                'end of the loop path'))
    out.append((37, 23, 9, paste_hand(24, 23, 9, False), 'paste marker on a flowline'))
    out.append((38, 17, 13, paste_hand(18, 17, 13, True), 'paste marker among branches'))
    out.append((39, 23, 14, flag(24, 23, 14, False), 'start flag'))
    out.append((40, 23, 14, flag(24, 23, 14, True), 'stop flag'))
    # Judgement marks: Not Judged (blank), Correct, Wrong.
    out.append((41, 2, 2, art([".....", ".....", ".....", ".....", "....."]), 'judgement: Not Judged'))
    out.append((42, 2, 2, art(["..#..", "..#..", "#####", "..#..", "..#.."]), 'judgement: Correct'))
    out.append((43, 2, 0, art(["#####"]), 'judgement: Wrong'))
    out.append((44, 9, 4, calc_badge(), 'mark: attached calculation'))
    out.append((55, 7, 7, broken_link(), 'mark: broken library link'))
    out.append((56, 5, 5, chain_link(), 'mark: library icon linked from the piece'))
    out.append((58, 9, 0, glyph(FRAMEWORK), 'glyph: Framework'))
    for k in range(11):
        out.append((59 + k, 9, 0, navigate(str(k)), 'glyph: Navigate, destination kind %d' % k))
    out.append((70, 9, 0, navigate('?'), 'glyph: Navigate without a target'))
    for n, k in ((71, '0'), (72, '8'), (73, '9')):
        g = navigate(k)
        stamp(g, DIGITS['='], 2, GLYPH_H - 7)
        out.append((n, 9, 0, g, 'glyph: calculated Navigate, destination kind ' + k))
    out.append((74, 0, 4, reference_badge(), 'mark: the icon refers to others'))
    return out


def paste_hand(w, h, hot_y, down):
    """A hand pointing at the hot spot: right on a flowline, down and right
    among branches. Its pixels outside the hand are transparent."""
    g = blank(w, h, ' ')
    if not down:
        # Index finger along the hot row, reaching the right edge.
        for x in range(9, w):
            g[hot_y - 1][x] = '#'
            g[hot_y + 1][x] = '#'
            g[hot_y][x] = '.'
        g[hot_y][w - 1] = '#'
        # The palm: a block from the finger's root down and left.
        for y in range(hot_y - 3, hot_y + 9):
            for x in range(1, 10):
                g[y][x] = '.'
        for y in range(hot_y - 3, hot_y + 9):
            g[y][1] = '#'
            g[y][9] = '#' if y > hot_y + 1 or y < hot_y - 1 else g[y][9]
        for x in range(1, 10):
            g[hot_y - 3][x] = '#'
            g[hot_y + 8][x] = '#'
        # Folded fingers.
        for y in (hot_y + 3, hot_y + 5):
            for x in range(9, 14):
                g[y][x] = '#'
            g[y + 1][13] = '#'
            for x in range(10, 13):
                g[y + 1][x] = '.'
        # The cuff at the left.
        for y in range(hot_y - 4, hot_y + 10):
            g[y][0] = '#'
        return g
    # Among branches: a thick arrow from the top-left to the hot spot.
    for i in range(0, w - 3):
        y, x = i * (hot_y) // (w - 1), i
        for d in (-1, 0, 1):
            if 0 <= y + d < h:
                g[y + d][x] = '#'
    for i in range(6):
        g[hot_y - i][w - 1] = '#'
        g[hot_y][w - 1 - i] = '#'
        g[hot_y - 1][w - 2 - i // 2] = '#'
    return g


def flag(w, h, hot_y, filled):
    """A flag on a pole whose foot is the hot spot (right edge); the stop
    flag is filled, the start flag hollow."""
    g = blank(w, h, ' ')
    pole = w - 1
    for y in range(0, hot_y + 1):
        g[y][pole] = '#'
    for y in range(0, 9):
        for x in range(pole - 14, pole):
            edge = y in (0, 8) or x == pole - 14
            g[y][x] = '#' if edge or filled else '.'
    # A foot across the bottom of the pole.
    for x in range(pole - 4, pole + 1):
        g[hot_y][x] = '#'
    return g


def calc_badge():
    """A small '=' box at the top-left corner of the glyph's tile."""
    g = blank(19, 6, ' ')
    stamp(g, ["######", "#....#", "#.##.#", "#....#", "#.##.#", "######"], 0, 0)
    return g


def reference_badge():
    """A small box with a dot, at the glyph's top-right corner."""
    g = blank(10, 6, ' ')
    stamp(g, ["######", "#....#", "#.##.#", "#.##.#", "#....#", "######"], 4, 0)
    return g


def broken_link():
    g = blank(9, 9, ' ')
    stamp(g, [
        "###      ",
        "#.#      ",
        "#.##     ",
        "##.# #   ",
        " ##   #  ",
        "   # ####",
        "     #.##",
        "      #.#",
        "      ###",
    ], 0, 0)
    return g


def chain_link():
    """Two links of a chain, upper left and lower right, through each other:
    black rings with a white rim inside, see-through in their middles."""
    g = blank(11, 11, ' ')
    for ox, oy in ((0, 0), (4, 4)):
        for y in range(7):
            for x in range(7):
                if x in (0, 6) and y in (0, 6):
                    continue
                if x in (0, 6) or y in (0, 6):
                    g[oy + y][ox + x] = '#'
                elif (x in (1, 5) or y in (1, 5)) and g[oy + y][ox + x] != '#':
                    g[oy + y][ox + x] = '.'
    return g


COLOURED = {
    0: 'g',  # start: green inside
    1: 'r',  # end: red inside
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    lines = ['// Generated by tools/sympictures.py: the pictures of the map symbols',
             '// (bitmap 500 + n), their masks (3500 + n) and colour variants (1500 +',
             '// n). Included in the picture table of resources/pictures.cpp.']
    heights = []
    for n, hx, hy, g, what in symbols():
        rows = [''.join(r) for r in g]
        width = len(rows[0])
        assert all(len(r) == width for r in rows), n
        assert hx < width and hy < len(rows), n
        masked = any(' ' in r for r in rows)
        heights.append((n, hx, hy, len(rows)))
        lines.append('    // %d: %s, %d x %d, hot spot (%d, %d)%s.' %
                     (500 + n, what, width, len(rows), hx, hy, ', masked' if masked else ''))
        lines.append('    {RES_TYPE_BITMAP, %d, 0, 0,' % (500 + n))
        lines.append('     {')
        lines.extend('         "%s",' % r.replace(' ', '.') for r in rows)
        lines.append('     }},')
        if masked:
            lines.append('    {RES_TYPE_BITMAP, %d, 0, 0,' % (3500 + n))
            lines.append('     {')
            lines.extend('         "%s",' % ''.join('.' if c == ' ' else '#' for c in r) for r in rows)
            lines.append('     }},')
        if n in COLOURED:
            lines.append('    {RES_TYPE_BITMAP, %d, 0, 0,' % (1500 + n))
            lines.append('     {')
            lines.extend('         "%s",' % r.replace('.', COLOURED[n]) for r in rows)
            lines.append('     }},')
    with open(os.path.join(root, 'resources', 'sympict.inc'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    # The table words for graphics/symdim.cpp: x | y << 5 | height << 10.
    for n, hx, hy, h in heights:
        print('%d 0x%04X' % (500 + n, hx | hy << 5 | h << 10))


if __name__ == '__main__':
    main()
