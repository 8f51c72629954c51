#!/usr/bin/env python3
"""Draws the shell's own art as XPM files (C arrays that the program
includes): the eight frame pieces of the touch dialogs (bitmaps 131-138)
and the twelve step icons of the parameter controls (icons 149-160).

Run it from this folder after changing the drawing; the XPM files are
committed, so the build does not need Python."""

OUTLINE = 0x37395C
BODY = [0x7C93B5, 0x93A9C8, 0xA6BAD6, 0xB4C6DE]
RINGS = [OUTLINE] + BODY + [BODY[-1]]      # from the outer edge inwards
NAVY = 0x000080
FILL = 0x3C6EC8
EMPTY = 0xD2DDEB
YELLOW = 0xFFD200


def write_xpm(name, pixels):
    h = len(pixels)
    w = len(pixels[0])
    colours = sorted({c for row in pixels for c in row if c is not None})
    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    code = {c: chars[i] for i, c in enumerate(colours)}
    lines = [f'"{w} {h} {len(colours) + 1} 1"', '". c None"']
    lines += [f'"{code[c]} c #{c:06X}"' for c in colours]
    for row in pixels:
        lines.append('"' + "".join("." if c is None else code[c] for c in row) + '"')
    with open(f"{name}.xpm", "w") as f:
        f.write("/* XPM */\n")
        f.write(f"static const char* const {name}_xpm[] = {{\n")
        f.write(",\n".join(lines))
        f.write("};\n")


def corner(flip_x, flip_y):
    rows = []
    for y in range(6):
        row = []
        for x in range(6):
            dx = 5 - x if flip_x else x
            dy = 5 - y if flip_y else y
            ring = min(dx, dy)
            if dx == 0 and dy == 0:
                ring = 1          # a softened outer corner
            row.append(RINGS[ring])
        rows.append(row)
    return rows


def frame_pieces():
    write_xpm("bmp137", corner(False, False))                 # top-left
    write_xpm("bmp138", corner(True, False))                  # top-right
    write_xpm("bmp132", corner(False, True))                  # bottom-left
    write_xpm("bmp133", corner(True, True))                   # bottom-right
    write_xpm("bmp136", [[RINGS[y]] for y in range(6)])       # top edge, 1 x 6
    write_xpm("bmp131", [[RINGS[5 - y]] for y in range(6)])   # bottom edge
    write_xpm("bmp134", [[RINGS[x] for x in range(6)]])       # left edge, 6 x 1
    write_xpm("bmp135", [[RINGS[5 - x] for x in range(6)]] * 2)   # right edge, 6 x 2


def step_icon(level):
    """A gauge of ten bars; level + 1 of them filled from the bottom."""
    px = [[None] * 32 for _ in range(32)]
    for x in range(6, 26):
        px[0][x] = px[31][x] = NAVY
    for y in range(32):
        px[y][6] = px[y][25] = NAVY
    for bar in range(10):
        top = 28 - bar * 3
        colour = FILL if bar <= level else EMPTY
        for y in (top, top + 1):
            for x in range(8, 24):
                px[y][x] = colour
    return px


def arrow_icon(up):
    px = [[None] * 32 for _ in range(32)]
    for row in range(14):
        y = 4 + row if up else 27 - row
        for x in range(16 - row, 16 + row):
            px[y][x] = NAVY if abs(x - 15.5) > row - 2 else YELLOW
    for y in range(18, 28) if up else range(4, 14):
        for x in range(12, 20):
            px[y][x] = NAVY if x in (12, 19) else YELLOW
    return px


def step_icons():
    # Entry k of the shared icon table comes from icon ids[k].
    ids = [150, 149, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160]
    for entry, icon_id in enumerate(ids):
        if entry < 10:
            write_xpm(f"ico{icon_id}", step_icon(entry))
        else:
            write_xpm(f"ico{icon_id}", arrow_icon(entry == 10))


if __name__ == "__main__":
    frame_pieces()
    step_icons()
