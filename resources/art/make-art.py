#!/usr/bin/env python3
"""Draws the pictures of KDS and writes them as BMP and ICO files.

Outputs, beside this script:
  toolbar.bmp  the toolbar strip: one 16 x 16 image per button, in button order
  logo.bmp     the logo painted in the MDI client and shown in the About box
  kds.ico      the program icon, 16 x 16 and 32 x 32
  protview.ico the protocol view's icon, 16 x 16
  overview.ico the overview's icon, 16 x 16
  trend.ico    the actual-values graph's icon, 16 x 16
  faultview.ico, identview.ico, infoview.ico, parlist.ico, workview.ico
               the icons of the list views, 16 x 16, drawn as their toolbar buttons
  expand-open.ico, expand-closed.ico
               the fault list's opened and closed rows, 16 x 16
  sort-up.ico, sort-down.ico
               the list headers' sort arrows, 16 x 16
  pexor.bmp, pemrik.bmp
               the PWM units' pictures in their device dialogs: a neutral box
               with a cable, the size of the dialogs' 108 x 82 picture frame
  fernlink-select.bmp, fernlink.bmp
               the remote-control receiver: a neutral box with an antenna, the
               size of the variant dialog's 160 x 120 frame and of the device
               dialog's 76 x 50 frame

Plain Python 3, no third-party modules: every picture is built from simple
shapes sampled per pixel, and the file formats are written byte by byte, so the
outputs are the same on every machine. Run it again after changing a picture.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

TOOLBAR_IMAGE_PX = 16
ICON_SIZES_PX = (16, 32)
LOGO_WIDTH_PX = 176
LOGO_HEIGHT_PX = 64
# Samples per pixel side where a picture is drawn smooth (logo, icon).
SMOOTH_SAMPLES = 4
# Pixels per metre written into the headers (72 dpi); nothing reads it.
PIXELS_PER_METRE = 2835

# The toolbar maps four exact colours of an 8-bit strip to system colours:
# black to the button text, mid grey (128) to the shadow, this light grey to the
# button face and white to the highlight. The background must be this grey to
# blend with the button face; the pictures never use mid grey, so no part of
# them turns into the shadow colour.
BUTTON_FACE = (192, 192, 192)
# The MDI client is painted in this grey around the logo.
CLIENT_GREY = (222, 222, 222)

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
DARK_GREY = (64, 64, 64)
STEEL = (104, 112, 120)
PALE = (232, 232, 224)
PAPER = (255, 255, 244)
RED = (216, 24, 24)
DARK_RED = (136, 0, 0)
GREEN = (24, 176, 40)
DARK_GREEN = (0, 100, 16)
BLUE = (24, 80, 200)
DARK_BLUE = (16, 40, 112)
SKY = (96, 168, 240)
YELLOW = (255, 216, 0)
ORANGE = (248, 128, 0)
FLAME_RED = (224, 56, 16)
BROWN = (120, 64, 16)
AMBER = (240, 168, 24)
TAG = (248, 224, 144)
BUG = (168, 40, 32)
SCREEN_GREEN = (64, 232, 96)


# ---------------------------------------------------------------- shapes
# A shape is a function (x, y) -> bool over continuous coordinates in pixels,
# (0, 0) being the top-left corner of the picture.

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 < r * r


def ellipse(cx, cy, rx, ry, angle_deg=0.0):
    c, s = math.cos(math.radians(angle_deg)), math.sin(math.radians(angle_deg))

    def inside(x, y):
        dx, dy = x - cx, y - cy
        u, v = dx * c + dy * s, -dx * s + dy * c
        return (u / rx) ** 2 + (v / ry) ** 2 < 1.0
    return inside


def ring(cx, cy, r_in, r_out):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 < r_out * r_out


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y):
                if x < xa + (y - ya) * (xb - xa) / (yb - ya):
                    hit = not hit
        return hit
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    core = union(rect(x0 + r, y0, x1 - r, y1), rect(x0, y0 + r, x1, y1 - r))
    corners = [circle(x0 + r, y0 + r, r), circle(x1 - r, y0 + r, r),
               circle(x0 + r, y1 - r, r), circle(x1 - r, y1 - r, r)]
    return union(core, *corners)


def _segment_distance_sq(x, y, xa, ya, xb, yb):
    dx, dy = xb - xa, yb - ya
    length_sq = dx * dx + dy * dy
    t = 0.0 if length_sq == 0 else max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / length_sq))
    px, py = xa + t * dx - x, ya + t * dy - y
    return px * px + py * py


def stroke(points, width):
    """A polyline drawn with a round pen of the given width."""
    half_sq = (width / 2.0) ** 2
    segments = list(zip(points, points[1:])) or [(points[0], points[0])]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    pad = width / 2.0
    box = (min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad)

    def inside(x, y):
        if not (box[0] <= x <= box[2] and box[1] <= y <= box[3]):
            return False
        return any(_segment_distance_sq(x, y, a[0], a[1], b[0], b[1]) <= half_sq
                   for a, b in segments)
    return inside


def arc_points(cx, cy, rx, ry, deg_from, deg_to, steps=24):
    """Points along an ellipse arc; angles in degrees, y pointing down."""
    angles = [math.radians(deg_from + (deg_to - deg_from) * i / steps) for i in range(steps + 1)]
    return [(cx + rx * math.cos(a), cy + ry * math.sin(a)) for a in angles]


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, *holes):
    return lambda x, y: shape(x, y) and not any(h(x, y) for h in holes)


def glyph(rows, x0, y0, scale=1):
    """A bitmap glyph given as strings, '#' for set pixels."""
    cells = {(c, r) for r, line in enumerate(rows) for c, ch in enumerate(line) if ch == '#'}
    return lambda x, y: (int((x - x0) // scale), int((y - y0) // scale)) in cells \
        if x >= x0 and y >= y0 else False


FONT = {
    'C': [".##", "#..", "#..", "#..", ".##"],
    'O': [".#.", "#.#", "#.#", "#.#", ".#."],
    '2': ["##.", "..#", ".#.", "#..", "###"],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    '?': [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
}


# ---------------------------------------------------------------- canvas

class Canvas:
    """Straight (not premultiplied) RGBA pixels; alpha 0..1."""

    def __init__(self, width, height, background=None, samples=1):
        self.width, self.height, self.samples = width, height, samples
        fill = (background + (1.0,)) if background else (0, 0, 0, 0.0)
        self.pixels = [[fill for _ in range(width)] for _ in range(height)]

    def _coverage(self, shape, x, y):
        n = self.samples
        if n == 1:
            return 1.0 if shape(x + 0.5, y + 0.5) else 0.0
        hits = sum(1 for i in range(n) for j in range(n)
                   if shape(x + (i + 0.5) / n, y + (j + 0.5) / n))
        return hits / float(n * n)

    def paint(self, shape, colour):
        for y in range(self.height):
            for x in range(self.width):
                a = self._coverage(shape, x, y)
                if a > 0.0:
                    self._blend(x, y, colour, a)

    def outlined(self, shape, fill, edge):
        """Fills the shape and draws its one-pixel rim (pixel-exact pictures only)."""
        inside = {(x, y) for y in range(self.height) for x in range(self.width)
                  if shape(x + 0.5, y + 0.5)}
        for (x, y) in inside:
            rim = any((x + dx, y + dy) not in inside
                      for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            self._blend(x, y, edge if rim else fill, 1.0)

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self._blend(x, y, colour, 1.0)

    def _blend(self, x, y, colour, a):
        r0, g0, b0, a0 = self.pixels[y][x]
        out = a + a0 * (1.0 - a)
        if out <= 0.0:
            return
        mix = [(c * a + d * a0 * (1.0 - a)) / out for c, d in zip(colour, (r0, g0, b0))]
        self.pixels[y][x] = (mix[0], mix[1], mix[2], out)

    def opaque_rows(self, background):
        """Rows of RGB triples; pixels more than half covered keep their own
        colour, the rest take the background, so no edge fringes appear."""
        rows = []
        for line in self.pixels:
            row = []
            for r, g, b, a in line:
                row.append((int(round(r)), int(round(g)), int(round(b))) if a >= 0.5 else background)
            rows.append(row)
        return rows

    def flattened_rows(self, background):
        """Rows of RGB triples composited over the background."""
        return [[tuple(int(round(c * a + bg * (1.0 - a))) for c, bg in zip((r, g, b), background))
                 for r, g, b, a in line] for line in self.pixels]

    def mask_rows(self):
        return [[a < 0.5 for (_, _, _, a) in line] for line in self.pixels]


# ---------------------------------------------------------------- emblem

def flame(canvas, x0, y0, size):
    """The heater flame: an outer red-orange tongue and a yellow core."""
    def tongue(cx, base, w, h):
        body = circle(cx, base - w * 0.5, w * 0.5)
        tip = polygon([(cx - w * 0.5, base - w * 0.5), (cx - w * 0.32, base - h * 0.62),
                       (cx + w * 0.06, base - h), (cx + w * 0.20, base - h * 0.70),
                       (cx + w * 0.5, base - w * 0.5)])
        return union(body, tip)
    cx = x0 + size * 0.5
    canvas.paint(tongue(cx, y0 + size * 0.92, size * 0.62, size * 0.86), FLAME_RED)
    canvas.paint(tongue(cx, y0 + size * 0.90, size * 0.46, size * 0.66), ORANGE)
    canvas.paint(tongue(cx + size * 0.02, y0 + size * 0.88, size * 0.26, size * 0.40), YELLOW)


def emblem(canvas, x0, y0, size):
    """The program's emblem: a flame on a blue rounded square."""
    radius = size * 0.2
    canvas.paint(rounded_rect(x0, y0, x0 + size, y0 + size, radius), DARK_BLUE)
    inset = max(1.0, size / 16.0)
    canvas.paint(rounded_rect(x0 + inset, y0 + inset, x0 + size - inset, y0 + size - inset,
                              radius - inset), BLUE)
    flame(canvas, x0 + size * 0.14, y0 + size * 0.06, size * 0.72)


# ---------------------------------------------------------------- toolbar
# One function per button, in toolbar order. Each draws into a 16 x 16 canvas
# whose background is BUTTON_FACE.

def icon_device_selection(c):
    c.outlined(rect(1, 4, 11, 13), BLUE, DARK_BLUE)
    c.paint(rect(3, 6, 9, 8), PALE)
    c.paint(rect(3, 10, 5, 11), YELLOW)
    c.paint(rect(6, 10, 8, 11), GREEN)
    c.paint(polygon([(11, 7), (16, 7), (13.5, 11)]), BLACK)


def icon_start(c):
    c.outlined(polygon([(4, 1.5), (14, 8), (4, 14.5)]), GREEN, DARK_GREEN)


def icon_stop(c):
    c.outlined(rect(3, 3, 13, 13), RED, DARK_RED)


def icon_component_test(c):
    teeth = [ellipse(8, 8, 7.2, 1.5, angle) for angle in (0, 45, 90, 135)]
    c.outlined(minus(union(circle(8, 8, 5), *teeth), circle(8, 8, 2.2)), STEEL, DARK_GREY)


def icon_fuel_prime(c):
    drop = union(circle(8, 10, 4.6), polygon([(3.6, 9.4), (8, 1), (12.4, 9.4)]))
    c.outlined(drop, AMBER, BROWN)
    c.put(6, 10, PAPER)
    c.put(6, 11, PAPER)


def icon_overview(c):
    c.outlined(rect(1, 2, 15, 14), PAPER, DARK_GREY)
    c.paint(rect(1, 2, 15, 5), DARK_BLUE)
    c.paint(rect(3, 6, 8, 9), RED)
    c.paint(rect(9, 6, 13, 9), GREEN)
    c.paint(rect(3, 10, 8, 12), SKY)
    c.paint(rect(9, 10, 13, 12), AMBER)


def icon_parameter_list(c):
    c.outlined(rect(2, 1, 14, 15), PAPER, DARK_GREY)
    for y in (3, 6, 9, 12):
        c.paint(rect(4, y, 6, y + 2), BLUE)
        c.paint(rect(7, y, 12, y + 1), DARK_GREY)


def icon_operating_data(c):
    c.outlined(circle(8, 8, 7), PAPER, DARK_GREY)
    for x, y in ((8, 2), (13, 8), (8, 13), (2, 8)):
        c.put(x, y, DARK_GREY)
    c.paint(rect(7, 4, 9, 9), BLACK)
    c.paint(rect(7, 7, 12, 9), BLACK)
    c.paint(stroke([(8, 8), (4.5, 11.5)], 1.0), RED)


def icon_device_info(c):
    c.outlined(circle(8, 8, 7.2), BLUE, DARK_BLUE)
    c.paint(rect(7, 3, 9, 5), WHITE)
    c.paint(rect(7, 6, 9, 12), WHITE)
    c.paint(rect(6, 6, 7, 7), WHITE)
    c.paint(rect(6, 11, 10, 12), WHITE)


def icon_graph(c):
    c.paint(rect(1, 1, 3, 15), DARK_GREY)
    c.paint(rect(1, 13, 15, 15), DARK_GREY)
    c.paint(stroke([(4, 11), (7, 6), (10, 9), (14, 3)], 1.2), RED)
    c.paint(stroke([(4, 8), (8, 10), (11, 6), (14, 7)], 1.0), BLUE)


def icon_protocol(c):
    c.outlined(rect(1, 1, 15, 12), BLACK, DARK_GREY)
    for y, x1 in ((3, 11), (5, 8), (7, 12), (9, 7)):
        c.paint(rect(3, y, x1, y + 1), SCREEN_GREEN)
    c.paint(rect(6, 12, 10, 14), DARK_GREY)
    c.paint(rect(4, 14, 12, 15), DARK_GREY)


def icon_identifier(c):
    tag = polygon([(1, 4), (10, 4), (15, 8), (10, 12), (1, 12)])
    c.outlined(minus(tag, circle(11, 8, 1.3)), TAG, BROWN)
    c.paint(rect(3, 6, 8, 7), BROWN)
    c.paint(rect(3, 9, 7, 10), BROWN)


def _warning(c, x0, y0, size):
    tri = polygon([(x0 + size / 2.0, y0), (x0 + size, y0 + size), (x0, y0 + size)])
    c.outlined(tri, YELLOW, BLACK)


def icon_view_faults(c):
    _warning(c, 0, 1, 15.5)
    c.paint(rect(7, 6, 9, 11), BLACK)
    c.paint(rect(7, 12, 9, 14), BLACK)


def icon_clear_faults(c):
    _warning(c, 0, 0, 12)
    c.paint(rect(6, 4, 7, 8), BLACK)
    c.paint(rect(6, 9, 7, 10), BLACK)
    c.paint(stroke([(9.5, 9.5), (14.5, 14.5)], 2.0), RED)
    c.paint(stroke([(14.5, 9.5), (9.5, 14.5)], 2.0), RED)


def icon_print(c):
    c.outlined(rect(4, 1, 12, 7), PAPER, DARK_GREY)
    c.outlined(rect(1, 6, 15, 12), STEEL, DARK_GREY)
    c.put(12, 8, GREEN)
    c.outlined(rect(4, 10, 12, 15), PAPER, DARK_GREY)
    c.paint(rect(6, 12, 10, 13), DARK_GREY)


def icon_off(c):
    c.outlined(circle(8, 8, 7.2), RED, DARK_RED)
    c.paint(ring(8, 8, 2.2, 4.2), WHITE)


def icon_on(c):
    c.outlined(circle(8, 8, 7.2), GREEN, DARK_GREEN)
    c.paint(rect(7, 3, 9, 13), WHITE)


def _small_flame(c, x0, y0, size):
    # Pixel-exact variant of the flame for 16 x 16 buttons.
    outer = union(circle(x0 + size * 0.5, y0 + size * 0.68, size * 0.32),
                  polygon([(x0 + size * 0.18, y0 + size * 0.66), (x0 + size * 0.45, y0),
                           (x0 + size * 0.82, y0 + size * 0.66)]))
    inner = union(circle(x0 + size * 0.5, y0 + size * 0.76, size * 0.16),
                  polygon([(x0 + size * 0.34, y0 + size * 0.76), (x0 + size * 0.5, y0 + size * 0.4),
                           (x0 + size * 0.66, y0 + size * 0.76)]))
    c.outlined(outer, ORANGE, FLAME_RED)
    c.paint(inner, YELLOW)


def icon_parking_heating(c):
    c.outlined(rect(0, 0, 9, 10), BLUE, DARK_BLUE)
    c.paint(glyph(FONT['P'], 2, 1), WHITE)
    _small_flame(c, 7, 5, 10)


def icon_supplemental_heating(c):
    _small_flame(c, 1, 3, 12)
    c.paint(rect(12, 1, 14, 7), DARK_GREEN)
    c.paint(rect(10, 3, 16, 5), DARK_GREEN)


def icon_ventilating(c):
    blades = [ellipse(8 + 3.6 * math.cos(math.radians(a)), 8 + 3.6 * math.sin(math.radians(a)),
                      3.8, 1.9, a + 30) for a in (0, 90, 180, 270)]
    c.outlined(union(*blades), SKY, BLUE)
    c.outlined(circle(8, 8, 2.0), DARK_GREY, BLACK)


def icon_co2(c):
    cloud = union(circle(5, 9, 3.8), circle(9.5, 7, 4.6), circle(12, 10, 3.6), rect(4, 9, 13, 13.6))
    c.outlined(cloud, PAPER, STEEL)
    c.paint(glyph(FONT['C'], 3, 6), DARK_BLUE)
    c.paint(glyph(FONT['O'], 7, 6), DARK_BLUE)
    c.paint(glyph(FONT['2'], 11, 8), DARK_BLUE)


def icon_dataset_cell(c):
    c.paint(rect(1, 1, 15, 15), DARK_GREY)
    for row in range(3):
        for col in range(3):
            x, y = 2 + col * 4 + (1 if col == 2 else 0), 2 + row * 4 + (1 if row == 2 else 0)
            c.paint(rect(x, y, x + 3, y + 3), PAPER)
    c.paint(rect(6, 6, 9, 9), RED)


def icon_free_telegram(c):
    c.outlined(rect(1, 3, 15, 13), PAPER, DARK_GREY)
    c.paint(stroke([(1.5, 3.5), (8, 9), (14.5, 3.5)], 1.0), DARK_GREY)
    c.outlined(polygon([(7, 11), (11, 11), (11, 8.5), (15.5, 12.5), (11, 16), (11, 14), (7, 14)]),
               GREEN, DARK_GREEN)


def icon_debug(c):
    legs = [stroke([(4, y), (12, y)], 1.0) for y in (7, 10, 13)]
    for leg in legs:
        c.paint(leg, BLACK)
    c.paint(stroke([(6, 1), (7, 3)], 1.0), BLACK)
    c.paint(stroke([(10, 1), (9, 3)], 1.0), BLACK)
    c.outlined(circle(8, 4.5, 2.2), DARK_GREY, BLACK)
    c.outlined(ellipse(8, 10, 3.4, 4.8), BUG, BLACK)
    c.paint(rect(7.5, 7, 8.5, 14), BLACK)


def icon_about(c):
    # The emblem, drawn smooth and then snapped to whole pixels.
    smooth = Canvas(TOOLBAR_IMAGE_PX, TOOLBAR_IMAGE_PX, samples=SMOOTH_SAMPLES)
    emblem(smooth, 0.5, 0.5, 15)
    for y, line in enumerate(smooth.pixels):
        for x, (r, g, b, a) in enumerate(line):
            if a >= 0.5:
                c.put(x, y, (int(round(r)), int(round(g)), int(round(b))))


def icon_context_help(c):
    arrow = polygon([(1, 1), (1, 13), (4, 10), (6.5, 15), (8.5, 14), (6.2, 9.2), (10, 9.2)])
    c.outlined(arrow, WHITE, BLACK)
    c.paint(glyph(FONT['?'], 10.5, 2), BLUE)


TOOLBAR_ICONS = [
    icon_device_selection, icon_start, icon_stop, icon_component_test, icon_fuel_prime,
    icon_overview, icon_parameter_list, icon_operating_data, icon_device_info, icon_graph,
    icon_protocol, icon_identifier, icon_view_faults, icon_clear_faults, icon_print,
    icon_off, icon_on, icon_parking_heating, icon_supplemental_heating, icon_ventilating,
    icon_co2, icon_dataset_cell, icon_free_telegram, icon_debug, icon_about, icon_context_help,
]
TOOLBAR_BUTTONS = 26


def draw_toolbar():
    assert len(TOOLBAR_ICONS) == TOOLBAR_BUTTONS
    strip = [[BUTTON_FACE] * (TOOLBAR_IMAGE_PX * TOOLBAR_BUTTONS) for _ in range(TOOLBAR_IMAGE_PX)]
    for index, draw in enumerate(TOOLBAR_ICONS):
        cell = Canvas(TOOLBAR_IMAGE_PX, TOOLBAR_IMAGE_PX, background=BUTTON_FACE)
        draw(cell)
        for y, row in enumerate(cell.opaque_rows(BUTTON_FACE)):
            strip[y][index * TOOLBAR_IMAGE_PX:(index + 1) * TOOLBAR_IMAGE_PX] = row
    return strip


# ---------------------------------------------------------------- logo

def draw_logo():
    w, h = LOGO_WIDTH_PX, LOGO_HEIGHT_PX
    c = Canvas(w, h, samples=SMOOTH_SAMPLES)
    c.paint(rounded_rect(1, 1, w - 1, h - 1, 12), DARK_BLUE)
    c.paint(rounded_rect(3, 3, w - 3, h - 3, 10), (28, 64, 136))
    c.paint(circle(34, 32, 24), PALE)
    flame(c, 14, 12, 40)

    pen = 7.0
    top, bottom = 14 + pen / 2, 50 - pen / 2
    mid = (top + bottom) / 2
    letter = WHITE
    # K
    kx = 70
    c.paint(stroke([(kx, top), (kx, bottom)], pen), letter)
    c.paint(stroke([(kx + 19, top), (kx + 2, mid + 1)], pen), letter)
    c.paint(stroke([(kx + 7, mid - 2), (kx + 20, bottom)], pen), letter)
    # D
    dx = 104
    half = (bottom - top) / 2
    c.paint(stroke([(dx, top), (dx, bottom)], pen), letter)
    c.paint(stroke([(dx, top)] + arc_points(dx + 6, mid, half, half, -90, 90) + [(dx, bottom)], pen), letter)
    # S
    sx, bowl = 149, (bottom - top) / 4
    upper = arc_points(sx, top + bowl, bowl * 1.3, bowl, -20, -270)
    lower = arc_points(sx, bottom - bowl, bowl * 1.3, bowl, -90, 160)
    c.paint(stroke(upper + lower, pen), letter)
    # underline
    c.paint(rounded_rect(66, 53, 163, 56, 1.5), ORANGE)
    return c.flattened_rows(CLIENT_GREY)


def draw_icon(size):
    c = Canvas(size, size, samples=SMOOTH_SAMPLES)
    emblem(c, 0, 0, size)
    return c.opaque_rows(BLACK), c.mask_rows()


# ---------------------------------------------------------------- PWM units

# The dialogs' picture frame is 108 x 82 dialog units in 8-point Arial.
UNIT_WIDTH_PX = 162
UNIT_HEIGHT_PX = 133


def draw_pwm_unit(body, accent):
    w, h = UNIT_WIDTH_PX, UNIT_HEIGHT_PX
    c = Canvas(w, h, samples=2)
    c.paint(stroke([(8, 100), (30, 96), (44, 80)], 5), DARK_GREY)
    c.outlined(rounded_rect(40, 24, 150, 112, 10), body, DARK_GREY)
    c.paint(rounded_rect(52, 36, 138, 60, 4), PAPER)
    for i in range(4):
        c.paint(rect(58 + 20 * i, 44, 70 + 20 * i, 52), accent)
    c.paint(circle(62, 90, 7), accent)
    c.paint(circle(128, 90, 7), PALE)
    return c.flattened_rows(BUTTON_FACE)


# The receiver's pictures: the pixel sizes of their dialog-unit frames
# (Arial 8: 1.5 pixels per horizontal and 1.625 per vertical unit).
RECEIVER_SELECT_PX = (240, 195)
RECEIVER_DEVICE_PX = (114, 81)


def draw_receiver(size):
    w, h = size
    c = Canvas(w, h, samples=2)
    sx, sy = w / 100.0, h / 100.0
    c.paint(stroke([(70 * sx, 30 * sy), (84 * sx, 6 * sy)], max(2, 3 * sx)), DARK_GREY)
    c.paint(circle(84 * sx, 6 * sy, max(2, 3 * sx)), DARK_GREY)
    c.outlined(rounded_rect(14 * sx, 30 * sy, 86 * sx, 92 * sy, 6 * sx), STEEL, DARK_GREY)
    c.paint(rounded_rect(22 * sx, 38 * sy, 78 * sx, 56 * sy, 3 * sx), PAPER)
    for i in range(4):
        c.paint(rect((28 + 12 * i) * sx, 44 * sy, (34 + 12 * i) * sx, 50 * sy), GREEN)
    c.paint(circle(32 * sx, 74 * sy, 6 * sx), BLUE)
    c.paint(circle(68 * sx, 74 * sy, 6 * sx), PALE)
    return c.flattened_rows(BUTTON_FACE)


# ---------------------------------------------------------------- file formats

def _row_stride(width, bits):
    return ((width * bits + 31) // 32) * 4


def _info_header(width, height, bits, image_size, colours_used=0):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, image_size,
                       PIXELS_PER_METRE, PIXELS_PER_METRE, colours_used, 0)


def _pixels_24(rows):
    width = len(rows[0])
    pad = b'\0' * (_row_stride(width, 24) - width * 3)
    out = bytearray()
    for row in reversed(rows):
        for r, g, b in row:
            out += bytes((b, g, r))
        out += pad
    return bytes(out)


def bmp_24(rows):
    pixels = _pixels_24(rows)
    header = _info_header(len(rows[0]), len(rows), 24, len(pixels))
    offset = 14 + len(header)
    return struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset) + header + pixels


def bmp_8(rows):
    """8-bit BMP with a full 256-entry colour table built from the pixels."""
    palette = []
    index = {}
    for row in rows:
        for colour in row:
            if colour not in index:
                index[colour] = len(palette)
                palette.append(colour)
    if len(palette) > 256:
        raise ValueError('picture has %d colours, an 8-bit strip holds 256' % len(palette))
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in palette) + b'\0\0\0\0' * (256 - len(palette))
    width = len(rows[0])
    pad = b'\0' * (_row_stride(width, 8) - width)
    pixels = b''.join(bytes(index[c] for c in row) + pad for row in reversed(rows))
    header = _info_header(width, len(rows), 8, len(pixels))
    offset = 14 + len(header) + len(table)
    return struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset) + header + table + pixels


def ico(images):
    """Icon file of 24-bit images with a 1-bit transparency mask each."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for rows, mask in images:
        size = len(rows)
        colour = _pixels_24([[BLACK if m else p for p, m in zip(prow, mrow)]
                             for prow, mrow in zip(rows, mask)])
        stride = _row_stride(size, 1)
        and_mask = bytearray()
        for mrow in reversed(mask):
            line = bytearray(stride)
            for x, transparent in enumerate(mrow):
                if transparent:
                    line[x // 8] |= 0x80 >> (x % 8)
            and_mask += line
        blob = _info_header(size, size * 2, 24, len(colour) + len(and_mask)) + colour + bytes(and_mask)
        entries.append(struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 24, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack('<HHH', 0, 1, len(images)) + b''.join(entries) + b''.join(blobs)


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def draw_view_icon(painter):
    c = Canvas(TOOLBAR_IMAGE_PX, TOOLBAR_IMAGE_PX)
    painter(c)
    return c.opaque_rows(BLACK), c.mask_rows()


def icon_expand_open(c):
    c.outlined(rect(2, 2, 14, 14), WHITE, DARK_GREY)
    c.paint(rect(4, 7, 12, 9), BLACK)


def icon_expand_closed(c):
    icon_expand_open(c)
    c.paint(rect(7, 4, 9, 12), BLACK)


def icon_sort_up(c):
    c.paint(polygon([(8, 4), (13, 11), (3, 11)]), DARK_GREY)


def icon_sort_down(c):
    c.paint(polygon([(3, 5), (13, 5), (8, 12)]), DARK_GREY)


# The views' and the lists' icons beside the protocol view's: file name and picture.
VIEW_ICONS = (
    ('overview.ico', icon_overview),
    ('trend.ico', icon_graph),
    ('faultview.ico', icon_view_faults),
    ('identview.ico', icon_identifier),
    ('infoview.ico', icon_device_info),
    ('parlist.ico', icon_parameter_list),
    ('workview.ico', icon_operating_data),
    ('expand-open.ico', icon_expand_open),
    ('expand-closed.ico', icon_expand_closed),
    ('sort-up.ico', icon_sort_up),
    ('sort-down.ico', icon_sort_down),
)


def main():
    write('toolbar.bmp', bmp_8(draw_toolbar()))
    write('logo.bmp', bmp_24(draw_logo()))
    write('pexor.bmp', bmp_24(draw_pwm_unit(STEEL, GREEN)))
    write('pemrik.bmp', bmp_24(draw_pwm_unit(STEEL, BLUE)))
    write('fernlink-select.bmp', bmp_24(draw_receiver(RECEIVER_SELECT_PX)))
    write('fernlink.bmp', bmp_24(draw_receiver(RECEIVER_DEVICE_PX)))
    write('kds.ico', ico([draw_icon(size) for size in ICON_SIZES_PX]))
    write('protview.ico', ico([draw_view_icon(icon_protocol)]))
    write('overview.ico', ico([draw_view_icon(icon_overview)]))
    write('trend.ico', ico([draw_view_icon(icon_graph)]))
    write('protview.ico', ico([draw_view_icon(icon_protocol)]))
    for name, draw in VIEW_ICONS:
        write(name, ico([draw_view_icon(draw)]))


if __name__ == '__main__':
    main()
