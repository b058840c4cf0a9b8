#!/usr/bin/env python3
"""Draws the Kavo 60 panel and control bitmaps (resource IDs 2200 to 2219)
at the editor's three zooms, 100 %, 150 % and 200 %.

The build does not run this program: the files it writes are committed and
embedded from there, the 100 % pictures as BMP files in resources/bmp/, the
larger ones run-length packed in resources/zoom150/ and resources/zoom200/.
After changing the artwork, re-run it from the repository root and commit
the changed files:

    python3 resources/generator/draw_panel.py
    python3 resources/generator/preview.py kavo60_preview.png

It needs Pillow and the DejaVu fonts (Debian: apt-get install python3-pil
fonts-dejavu-core). Every file is a 24-bit uncompressed BMP (bottom-up rows,
BITMAPINFOHEADER, rows padded to 4 bytes); multi-frame pictures stack their
frames vertically, frame 0 on top. Control pictures are drawn opaque over the
panel, so their background is the panel colour.

At a larger zoom every picture is drawn anew, not enlarged: shapes from
their outlines at the new size, lines and edges at scaled positions, the
legends in an outline font sized to the same cap height. Every length is
scaled by scaled() (round half up), the rule the editor uses for positions
and sizes, so that pictures and controls meet exactly.

The packed format (.krle): "KRLE", width and height as little-endian 32-bit
numbers, then the pixels row by row from the top as packets: a byte n below
128 is followed by n + 1 pixels as red, green, blue; a byte n of 128 or more
by one pixel that repeats n - 126 times.
"""

import math
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pixelfont  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "..", "bmp")
ZOOMS = (100, 150, 200)

# The zoom being drawn, in percent, and its factor.
PCT = 100
K = 1.0


def set_zoom(pct):
    global PCT, K
    PCT = pct
    K = pct / 100.0


def scaled(v):
    """A length or position in 100 % pixels at the current zoom, rounded half up."""
    return (v * PCT + 50) // 100


def box(x0, y0, x1, y1):
    """The inclusive pixel rectangle that covers pixels x0..x1, y0..y1 of the
    100 % picture, at the current zoom."""
    return [scaled(x0), scaled(y0), scaled(x1 + 1) - 1, scaled(y1 + 1) - 1]


def line_width():
    """A one-pixel line at the current zoom."""
    return max(1, (PCT + 50) // 100)


def zoom_dir(pct):
    return OUT_DIR if pct == 100 else os.path.join(HERE, "..", "zoom%d" % pct)

# Colours (RGB).
PANEL = (38, 38, 41)
PANEL_EDGE = (62, 62, 66)
DIVIDER = (84, 84, 88)
LEGEND = (230, 227, 214)
TICK = (168, 166, 156)
BED = (16, 16, 17)
FELT = (128, 24, 28)
MAGENTA = (255, 0, 255)  # parts of a white key that a black key covers
CLEAR = (255, 255, 255)  # the keys' transparent colour
KEY_FACE = (250, 248, 240)  # never pure white: that would be see-through
KEY_PRESSED = (226, 223, 212)

ORANGE = (222, 128, 48)
BLUE = (92, 146, 194)
RED = (198, 70, 56)
MUSTARD = (214, 184, 72)

# Resource IDs, file names, sizes and frame counts.
BITMAPS = [
    (2200, "panel", 940, 224, 1),
    (2201, "slider_slot", 13, 49, 1),
    (2202, "slider_handle", 11, 5, 1),
    (2203, "switch3", 8, 72, 3),
    (2204, "switch2", 8, 32, 2),
    (2205, "button_cream", 17, 56, 2),
    (2206, "button_yellow", 17, 56, 2),
    (2207, "button_orange", 17, 56, 2),
    (2208, "kick_wide", 41, 38, 2),
    (2209, "kick_narrow", 17, 38, 2),
    (2210, "key_c", 22, 214, 2),
    (2211, "key_d", 22, 214, 2),
    (2212, "key_e", 22, 214, 2),
    (2213, "key_f", 22, 214, 2),
    (2214, "key_g", 22, 214, 2),
    (2215, "key_a", 22, 214, 2),
    (2216, "key_b", 22, 214, 2),
    (2217, "key_black", 12, 110, 2),
    (2218, "key_top_c", 22, 214, 2),
    (2219, "tune_knob", 14, 1400, 100),
]

# The panel's 41 controls: kind, x, y, bitmap (0 where the kind fixes it).
CONTROLS = [
    ("onoff", 857, 43, 2205),  # unisono
    ("onoff", 828, 43, 2205),  # stereo_switch
    ("knob", 80, 52, 0),  # master_tune
    ("slider", 22, 127, 0),  # bender_dco
    ("slider", 41, 127, 0),  # bender_vcf
    ("slider", 60, 127, 0),  # bender
    ("switch3", 82, 142, 0),  # octave_transpose
    ("kick", 75, 182, 2208),  # lfo_trigger
    ("onoff", 125, 43, 2205),  # transpose_switch
    ("onoff", 152, 43, 2206),  # hold_switch
    ("onoff", 184, 43, 2207),  # arpeggio_switch
    ("switch3", 205, 48, 0),  # arpeggio_mode
    ("switch3", 242, 48, 0),  # arpeggio_range
    ("slider", 260, 33, 0),  # arpeggio_rate
    ("slider", 281, 33, 0),  # lfo_rate
    ("slider", 299, 33, 0),  # lfo_delay
    ("switch2", 314, 56, 0),  # lfo_mode
    ("slider", 346, 33, 0),  # dco_lfo
    ("slider", 364, 33, 0),  # dco_pwm
    ("switch3", 379, 48, 0),  # dco_pwm_mod
    ("onoff", 407, 43, 2205),  # dco_pulse_switch
    ("onoff", 423, 43, 2206),  # dco_saw_switch
    ("onoff", 439, 43, 2207),  # dco_sub_switch
    ("slider", 460, 33, 0),  # dco_sub
    ("slider", 478, 33, 0),  # dco_noise
    ("slider", 502, 33, 0),  # hpf_frq
    ("slider", 526, 33, 0),  # vcf_frq
    ("slider", 543, 33, 0),  # vcf_res
    ("switch2", 565, 56, 0),  # vcf_env_invert
    ("slider", 581, 33, 0),  # vcf_env
    ("slider", 600, 33, 0),  # vcf_lfo
    ("slider", 618, 33, 0),  # vcf_kbd
    ("switch2", 640, 56, 0),  # vca_mode
    ("slider", 668, 33, 0),  # volume
    ("slider", 689, 33, 0),  # env_attack
    ("slider", 707, 33, 0),  # env_decay
    ("slider", 726, 33, 0),  # env_sustain
    ("slider", 743, 33, 0),  # env_release
    ("kick", 765, 52, 2209),  # chorus_off_switch
    ("onoff", 781, 43, 2206),  # chorus_I_switch
    ("onoff", 797, 43, 2207),  # chorus_II_switch
]

FIXED_BITMAP = {"slider": 2201, "knob": 2219, "switch3": 2203, "switch2": 2204}

# Keyboard: 61 keys at y = 111, octaves 154 pixels wide from x = 130.
KEY_Y = 111
KEY_X0 = 130
OCTAVE_WIDTH = 154
# (offset within the octave, picture) for semitones 0..11.
KEY_OFFSETS = [
    (0, 2210),
    (14, 2217),
    (22, 2211),
    (41, 2217),
    (44, 2212),
    (66, 2213),
    (80, 2217),
    (88, 2214),
    (104, 2217),
    (110, 2215),
    (129, 2217),
    (132, 2216),
]
TOP_C_X = 900
WHITE_W, WHITE_H = 22, 107
BLACK_W, BLACK_H = 12, 55


def keys():
    """(key number, x, y, picture, is black) for the 61 keys, in drawing order:
    each octave's white keys, then its black keys, the top C last."""
    out = []
    for o in range(5):
        order = [s for s in range(12) if KEY_OFFSETS[s][1] != 2217]
        order += [s for s in range(12) if KEY_OFFSETS[s][1] == 2217]
        for s in order:
            off, pic = KEY_OFFSETS[s]
            out.append((12 * o + s, KEY_X0 + OCTAVE_WIDTH * o + off, KEY_Y, pic, pic == 2217))
    out.append((60, TOP_C_X, KEY_Y, 2218, False))
    return out


def black_key_columns(white_offset):
    """Columns (0..21) of the white key at this octave offset that black keys
    of its own or a neighbouring octave lie over."""
    cols = []
    blacks = [off for off, pic in KEY_OFFSETS if pic == 2217]
    for c in range(WHITE_W):
        x = white_offset + c
        for b in blacks:
            for shift in (-OCTAVE_WIDTH, 0, OCTAVE_WIDTH):
                if b + shift <= x < b + shift + BLACK_W:
                    cols.append(c)
    return sorted(set(cols))


# ---------------------------------------------------------------------------
# Output


def write_if_changed(path, data):
    """Writes data to path unless the file holds it already: unchanged files
    keep their time stamps, so the build re-embeds only the pictures that
    changed."""
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def write_bmp(path, img):
    """Writes a 24-bit uncompressed bottom-up BMP with a BITMAPINFOHEADER."""
    img = img.convert("RGB")
    w, h = img.size
    stride = (w * 3 + 3) & ~3
    raw = img.tobytes()
    rows = []
    for y in range(h - 1, -1, -1):
        rgb = raw[y * w * 3 : (y + 1) * w * 3]
        bgr = bytearray(len(rgb))
        bgr[0::3] = rgb[2::3]
        bgr[1::3] = rgb[1::3]
        bgr[2::3] = rgb[0::3]
        rows.append(bytes(bgr) + b"\0" * (stride - w * 3))
    pixels = b"".join(rows)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    # 2835 pixels per metre is 72 dots per inch.
    info_header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    write_if_changed(path, file_header + info_header + pixels)


def write_krle(path, img):
    """Writes the packed format described at the top of this file."""
    img = img.convert("RGB")
    w, h = img.size
    raw = img.tobytes()
    pixels = [raw[i : i + 3] for i in range(0, len(raw), 3)]
    out = bytearray(b"KRLE" + struct.pack("<II", w, h))
    i = 0
    n = len(pixels)
    while i < n:
        run = 1
        while i + run < n and run < 129 and pixels[i + run] == pixels[i]:
            run += 1
        if run >= 2:
            out.append(run + 126)
            out += pixels[i]
            i += run
            continue
        start = i
        while i < n and i - start < 128 and (i + 1 >= n or pixels[i + 1] != pixels[i]):
            i += 1
        if i == start:
            i += 1
        out.append(i - start - 1)
        for p in pixels[start:i]:
            out += p
    write_if_changed(path, bytes(out))


def bitmap_path(bitmap_id, pct=100):
    for bid, name, _, _, _ in BITMAPS:
        if bid == bitmap_id:
            ext = "bmp" if pct == 100 else "krle"
            return os.path.join(zoom_dir(pct), "%d_%s.%s" % (bid, name, ext))
    raise KeyError(bitmap_id)


def scaled_size(bitmap_id):
    """(width, height) of a picture at the current zoom: each frame scaled."""
    for bid, _, w, h, frames in BITMAPS:
        if bid == bitmap_id:
            return scaled(w), scaled(h // frames) * frames
    raise KeyError(bitmap_id)


# ---------------------------------------------------------------------------
# Drawing helpers


def mix(a, b, t):
    """Colour between a (t = 0) and b (t = 1)."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def supersampled(w, h, draw_fn, scale=8, background=PANEL):
    """Draws at scale times the size through draw_fn(draw, scale) and shrinks
    the result by averaging, for round shapes without jagged edges. w and h
    are 100 % sizes; draw_fn draws in 100 % units times its scale argument."""
    sw, sh = scaled(w), scaled(h)
    big = Image.new("RGB", (sw * scale, sh * scale), background)
    draw_fn(ImageDraw.Draw(big), scale if PCT == 100 else scale * K)
    return big.resize((sw, sh), Image.BOX)


def font(size, bold=True):
    # Pillow finds the file among the system's font folders.
    return ImageFont.truetype("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf", size)


def zoomed_font(size, bold=True):
    """The font at size (in 100 % pixels) at the current zoom."""
    return font(size if PCT == 100 else int(round(size * K)), bold)


# The legends' outline font above 100 %: condensed bold, sized so that its
# capitals are as tall as the pixel font's five rows at this zoom.
LEGEND_CAP_RATIO = 0.729  # DejaVu's capital height in ems


def legend_font(width_limit=None, text=None):
    size = int(round(pixelfont.HEIGHT * K / LEGEND_CAP_RATIO))
    f = ImageFont.truetype("DejaVuSansCondensed-Bold.ttf", size)
    # A legend may not grow wider than the pixel font's at this zoom (plus a
    # pixel), or it would run into its neighbours.
    while width_limit is not None and size > 6 and f.getlength(text) > width_limit:
        size -= 1
        f = ImageFont.truetype("DejaVuSansCondensed-Bold.ttf", size)
    return f


def new_picture(w, h, colour):
    """A picture of 100 % size w x h at the current zoom."""
    return Image.new("RGB", (scaled(w), scaled(h)), colour)


def fill(d, x0, y0, x1, y1, colour):
    """Fills the 100 % inclusive rectangle at the current zoom."""
    d.rectangle(box(x0, y0, x1, y1), fill=colour)


def stack(frames):
    w = frames[0].size[0]
    h = sum(f.size[1] for f in frames)
    out = Image.new("RGB", (w, h))
    y = 0
    for f in frames:
        out.paste(f, (0, y))
        y += f.size[1]
    return out


# ---------------------------------------------------------------------------
# Control pictures


def draw_slider_slot():
    img = new_picture(13, 49, PANEL)
    d = ImageDraw.Draw(img)
    # Scale marks 0..10 at the handle's centre line: the handle's top runs
    # from row 2 to row 44 (at 100 %), its centre line is two rows lower.
    travel_top = scaled(2)
    travel = scaled(49) - scaled(5) - travel_top
    t = line_width()
    for i in range(11):
        y = travel_top + int(round(i * travel / 10.0)) + scaled(5) // 2
        major = i in (0, 5, 10)
        d.rectangle([scaled(0 if major else 1), y, scaled(3) - 1, y + t - 1], fill=TICK)
        d.rectangle([scaled(10), y, scaled(13 if major else 12) - 1, y + t - 1], fill=TICK)
    fill(d, 4, 1, 8, 47, (20, 20, 21))
    fill(d, 5, 2, 7, 46, (4, 4, 4))
    fill(d, 4, 47, 8, 47, (74, 74, 78))
    return img


def draw_slider_handle():
    img = new_picture(11, 5, PANEL)
    d = ImageDraw.Draw(img)
    rows = [(236, 234, 226), (214, 212, 204), (24, 24, 24), (196, 194, 186), (128, 126, 120)]
    for y, c in enumerate(rows):
        fill(d, 0, y, 10, y, c)
    for y in range(5):
        if y != 2:
            fill(d, 0, y, 0, y, mix(c_at(rows, y), (90, 90, 90), 0.4))
            fill(d, 10, y, 10, y, mix(c_at(rows, y), (60, 60, 60), 0.5))
    return img


def c_at(rows, y):
    return rows[y]


def draw_lever_frame(h, knob_top):
    """One lever frame: a dark slot and a metal lever 6 rows high."""
    img = new_picture(8, h, PANEL)
    d = ImageDraw.Draw(img)
    fill(d, 1, 0, 6, h - 1, (22, 22, 23))
    fill(d, 2, 1, 5, h - 2, (6, 6, 6))
    shades = [(240, 240, 236), (222, 222, 218), (200, 200, 196), (178, 178, 174), (150, 150, 146), (104, 104, 100)]
    for i, c in enumerate(shades):
        fill(d, 0, knob_top + i, 7, knob_top + i, c)
    # Rounded ends of the lever.
    for y in (knob_top, knob_top + 5):
        for x in (0, 7):
            fill(d, x, y, x, y, mix(shades[y - knob_top], PANEL, 0.6))
    return img


def draw_switch3():
    return stack([draw_lever_frame(24, top) for top in (1, 9, 17)])


def draw_switch2():
    return stack([draw_lever_frame(16, top) for top in (1, 9)])


def draw_push_button(cap, lit):
    def fn(d, s):
        # Lamp above the cap.
        if lit:
            d.rounded_rectangle([3 * s, 0.5 * s, 14 * s, 7.5 * s], radius=3 * s, fill=(96, 40, 30))
            d.rounded_rectangle([5 * s, 2 * s, 12 * s, 6 * s], radius=1.5 * s, fill=(255, 72, 44))
            d.rounded_rectangle([6.5 * s, 2.8 * s, 10.5 * s, 4.2 * s], radius=1 * s, fill=(255, 196, 150))
        else:
            d.rounded_rectangle([5 * s, 2 * s, 12 * s, 6 * s], radius=1.5 * s, fill=(74, 24, 22))
            d.rounded_rectangle([6.5 * s, 2.8 * s, 10.5 * s, 3.8 * s], radius=0.5 * s, fill=(104, 44, 40))
        # Cap: shadow, body, top highlight.
        d.rounded_rectangle([1 * s, 9 * s, 16 * s, 28 * s], radius=2 * s, fill=(12, 12, 12))
        d.rounded_rectangle([1 * s, 9 * s, 16 * s, 26.5 * s], radius=2 * s, fill=mix(cap, (0, 0, 0), 0.35))
        d.rounded_rectangle([1.5 * s, 9 * s, 15.5 * s, 25 * s], radius=2 * s, fill=cap)
        d.rectangle([3 * s, 10 * s, 14 * s, 11 * s], fill=mix(cap, (255, 255, 255), 0.45))

    return supersampled(17, 28, fn)


def draw_push_buttons(cap):
    return stack([draw_push_button(cap, False), draw_push_button(cap, True)])


def draw_kick(w):
    cap = (200, 200, 194)

    def released(d, s):
        d.rounded_rectangle([0.5 * s, 1 * s, (w - 0.5) * s, 19 * s], radius=2 * s, fill=(10, 10, 10))
        d.rounded_rectangle([0.5 * s, 0.5 * s, (w - 0.5) * s, 17 * s], radius=2 * s, fill=(120, 120, 116))
        d.rounded_rectangle([1 * s, 0.5 * s, (w - 1) * s, 15.5 * s], radius=2 * s, fill=cap)
        d.rectangle([2.5 * s, 1.5 * s, (w - 2.5) * s, 2.5 * s], fill=(238, 238, 232))

    def pressed(d, s):
        d.rounded_rectangle([0.5 * s, 0.5 * s, (w - 0.5) * s, 19 * s], radius=2 * s, fill=(10, 10, 10))
        d.rounded_rectangle([1 * s, 2.5 * s, (w - 1) * s, 18 * s], radius=2 * s, fill=(96, 96, 92))
        d.rounded_rectangle([1.5 * s, 2.5 * s, (w - 1.5) * s, 17 * s], radius=2 * s, fill=mix(cap, (0, 0, 0), 0.2))

    return stack([supersampled(w, 19, released), supersampled(w, 19, pressed)])


def scaled_black_key_columns(white_offset):
    """Columns of the white key at this octave offset, at the current zoom,
    that black keys of its own or a neighbouring octave lie over: where the
    editor places them, each at its scaled corner with its scaled width."""
    left = scaled(KEY_X0 + white_offset)
    cols = set()
    blacks = [off for off, pic in KEY_OFFSETS if pic == 2217]
    for b in blacks:
        for shift in (-OCTAVE_WIDTH, 0, OCTAVE_WIDTH):
            if KEY_X0 + b + shift < 0:
                continue
            start = scaled(KEY_X0 + b + shift) - left
            cols.update(range(start, start + scaled(BLACK_W)))
    return sorted(c for c in cols if 0 <= c < scaled(WHITE_W))


def draw_white_key(offset, cut, pressed):
    """One white key frame. cut: whether black keys lie over parts of it."""
    w, h = scaled(WHITE_W), scaled(WHITE_H)
    img = Image.new("RGB", (w, h), CLEAR)
    px = img.load()
    covered = set(scaled_black_key_columns(offset) if cut else [])
    face = KEY_PRESSED if pressed else KEY_FACE
    bottom = WHITE_H - (3 if pressed else 1)  # a pressed key sinks into the bed
    t = line_width()
    below = scaled(bottom + 1)  # the first row under the key
    fade_top = scaled(bottom - 3)
    black_h = scaled(BLACK_H)
    for y in range(h):
        fy = y / K  # the row in 100 % pixels, for the shading
        for x in range(w):
            if y < black_h and x in covered:
                px[x, y] = MAGENTA
            elif x >= w - t or y >= below:
                px[x, y] = CLEAR  # gap to the next key and below the key
            else:
                c = face
                if pressed and fy < 10:
                    c = mix((150, 146, 136), face, fy / 10.0)  # shadow of the key bed
                elif fy < 3:
                    c = mix((196, 192, 180), face, fy / 3.0)
                if y >= fade_top:
                    c = mix(c, (180, 176, 164), (y - fade_top + 1) / (5.0 * K))
                if x < t or w - 2 * t <= x < w - t:
                    c = mix(c, (160, 156, 146), 0.35)
                px[x, y] = c
    # Rounded front corners.
    for x0 in (0, w - 2 * t):
        for y in range(scaled(bottom), below):
            for x in range(x0, x0 + t):
                px[x, y] = CLEAR
    return img


def draw_white_keys(offset, cut=True):
    return stack([draw_white_key(offset, cut, False), draw_white_key(offset, cut, True)])


def draw_black_key(pressed):
    # Opaque everywhere: a see-through pixel would show the magenta beneath.
    img = new_picture(BLACK_W, BLACK_H, (14, 14, 15))
    d = ImageDraw.Draw(img)
    front = 48 if not pressed else 51  # top of the sloped front of the key
    top = (34, 34, 37) if not pressed else (26, 26, 28)
    fill(d, 2, 0, 9, front - 1, top)
    fill(d, 2, 0, 2, front - 1, (58, 58, 62))
    fill(d, 2, front, 9, BLACK_H - 3, (72, 72, 76) if not pressed else (52, 52, 56))
    fill(d, 2, front, 9, front, (104, 104, 110) if not pressed else (70, 70, 74))
    fill(d, 0, BLACK_H - 2, 11, BLACK_H - 1, (6, 6, 6))
    return img


def draw_black_keys():
    return stack([draw_black_key(False), draw_black_key(True)])


def draw_knob_frame(i):
    # Pointer from 135 degrees left of straight up (frame 0) to 135 right (99).
    angle = math.radians(-135.0 + 270.0 * i / 99.0)

    def fn(d, s):
        c = 7.0 * s
        d.ellipse([c - 6.9 * s, c - 6.9 * s, c + 6.9 * s, c + 6.9 * s], fill=(6, 6, 6))
        d.ellipse([c - 6.4 * s, c - 6.4 * s, c + 6.4 * s, c + 6.4 * s], fill=(120, 120, 124))  # skirt
        d.ellipse([c - 4.6 * s, c - 4.6 * s, c + 4.6 * s, c + 4.6 * s], fill=(30, 30, 32))  # cap
        d.ellipse([c - 4.6 * s, c - 4.6 * s, c + 3.6 * s, c + 3.6 * s], fill=(46, 46, 50))
        tip = (c + math.sin(angle) * 6.2 * s, c - math.cos(angle) * 6.2 * s)
        d.line([(c, c), tip], fill=(250, 248, 240), width=int(1.7 * s))

    return supersampled(14, 14, fn)


def draw_knob():
    return stack([draw_knob_frame(i) for i in range(100)])


# ---------------------------------------------------------------------------
# The panel

LEGEND_Y = 86  # legend line below the upper row of controls
LEVER_NAME_Y = 40  # names above the levers
STRIPE_TOP, STRIPE_BOTTOM = 14, 27

SECTIONS = [
    # heading, left, right, stripe colour
    ("ARPEGGIO", 112, 276, ORANGE),
    ("LFO", 278, 343, BLUE),
    ("DCO", 345, 494, RED),
    ("HPF", 496, 520, MUSTARD),
    ("VCF", 522, 635, BLUE),
    ("VCA", 637, 684, RED),
    ("ENV", 686, 760, ORANGE),
    ("CHORUS", 762, 818, BLUE),
    ("SPECIAL", 820, 884, MUSTARD),
    ("POWER", 886, 934, RED),
]


# Every legend and symbol printed on the panel, as (left, top, right, bottom,
# what), so that the layout can be checked against the controls' areas.
PRINTED = []


def outline_text(img, x, y, text, anchor, width_limit):
    """A legend in the outline font at the current zoom: x and y in 100 %
    pixels (the baseline's left end or middle, by anchor); the inclusive
    box it covers."""
    f = legend_font(width_limit, text)
    d = ImageDraw.Draw(img)
    at = (x * K, y * K)
    d.text(at, text, font=f, fill=LEGEND, anchor=anchor)
    left, top, right, bottom = d.textbbox(at, text, font=f, anchor=anchor)
    return left, top, right - 1, bottom - 1


def legend(img, cx, y, text):
    w = pixelfont.text_width(text)
    if PCT != 100:
        PRINTED.append(outline_text(img, cx, y + pixelfont.HEIGHT, text, "ms", w * K + 1) + (text,))
        return
    x = int(round(cx - w / 2.0))
    pixelfont.draw_text(img, x, y, text, LEGEND)
    PRINTED.append((x, y, x + w - 1, y + pixelfont.HEIGHT - 1, text))


def side_text(img, x, y, text):
    """A legend with its top-left corner at (x, y); its inclusive box."""
    w = pixelfont.text_width(text)
    if PCT != 100:
        return outline_text(img, x, y + pixelfont.HEIGHT, text, "ls", w * K + 1)
    pixelfont.draw_text(img, x, y, text, LEGEND)
    return (x, y, x + w - 1, y + pixelfont.HEIGHT - 1)


def side_legends(img, x, y, texts, rows):
    """Position legends to the right of a lever, one at each lever position."""
    for text, dy in zip(texts, rows):
        PRINTED.append(side_text(img, x, y + dy, text) + (text,))


def stroke(img, x, y, rows, colour=LEGEND):
    """A small pixel picture given as rows of '#' and '.'."""
    d = ImageDraw.Draw(img)
    for dy, row in enumerate(rows):
        for dx, bit in enumerate(row):
            if bit == "#":
                fill(d, x + dx, y + dy, x + dx, y + dy, colour)
    PRINTED.append(tuple(box(x, y, x + len(rows[0]) - 1, y + len(rows) - 1)) + ("symbol",))


# Small line pictures as polylines of pixel coordinates, drawn without
# smoothing so they stay crisp at one pixel wide.
PULSE = [(0, 4), (2, 4), (2, 0), (4, 0), (4, 4), (8, 4), (8, 0), (10, 0), (10, 4), (12, 4)]
SAW = [(0, 4), (4, 0), (4, 4), (8, 0), (8, 4), (12, 0), (12, 4)]
SUB = [(0, 4), (0, 0), (6, 0), (6, 4), (12, 4), (12, 0)]
ENV_NORMAL = [(0, 4), (2, 0), (4, 2), (6, 2), (8, 4)]
ENV_INVERTED = [(x, 4 - y) for x, y in ENV_NORMAL]
FLAT = ["#..", "#..", "##.", "#.#", "##."]
SHARP = [".#.#.", "#####", ".#.#.", "#####", ".#.#."]


def polyline(d, x, y, points, colour=LEGEND):
    if PCT == 100:
        d.line([(x + px, y + py) for px, py in points], fill=colour, width=1)
        xs = [x + px for px, _ in points]
        ys = [y + py for _, py in points]
        PRINTED.append((min(xs), min(ys), max(xs), max(ys), "symbol"))
        return
    # Through the pixel centres of the 100 % line, at the line width of
    # this zoom.
    t = line_width()
    centre = [((x + px + 0.5) * K - t / 2.0, (y + py + 0.5) * K - t / 2.0) for px, py in points]
    for (x0, y0), (x1, y1) in zip(centre, centre[1:]):
        if x0 == x1 or y0 == y1:
            # Straight strokes as exact rectangles, so their corners meet.
            left, top = round(min(x0, x1)), round(min(y0, y1))
            right, bottom = round(max(x0, x1)) + t - 1, round(max(y0, y1)) + t - 1
            d.rectangle([left, top, right, bottom], fill=colour)
        else:
            half = t / 2.0
            d.line([(x0 + half, y0 + half), (x1 + half, y1 + half)], fill=colour, width=t)
    xs = [x + px for px, _ in points]
    ys = [y + py for _, py in points]
    PRINTED.append(tuple(box(min(xs), min(ys), max(xs), max(ys))) + ("symbol",))


def control_areas():
    """(left, top, right, bottom) of every control and of the keyboard."""
    sizes = {bid: (scaled(w), scaled(h // frames)) for bid, _, w, h, frames in BITMAPS}
    areas = []
    for kind, x, y, bitmap in CONTROLS:
        w, h = sizes[bitmap or FIXED_BITMAP[kind]]
        areas.append((scaled(x), scaled(y), scaled(x) + w - 1, scaled(y) + h - 1))
    for _, x, y, pic, _ in keys():
        w, h = sizes[pic]
        areas.append((scaled(x), scaled(y), scaled(x) + w - 1, scaled(y) + h - 1))
    return areas


def check_layout():
    """Fails when a legend lies under a control (which would hide it) or
    less than two pixels from another legend (where the two would read as one)."""

    def meet(a, b, gap):
        return a[0] <= b[2] + gap and b[0] <= a[2] + gap and a[1] <= b[3] + gap and b[1] <= a[3] + gap

    problems = []
    gap = scaled(2)
    for p in PRINTED:
        for area in control_areas():
            if meet(p, area, 0):
                problems.append("%r lies under the control at %r" % (p[4], area[:2]))
    for i, p in enumerate(PRINTED):
        for q in PRINTED[i + 1 :]:
            if meet(p, q, gap):
                problems.append("%r touches %r at %r" % (p[4], q[4], p[:2]))
    if problems:
        raise SystemExit("panel layout at %d %%:\n  " % PCT + "\n  ".join(problems))


def draw_panel():
    img = new_picture(940, 224, PANEL)
    d = ImageDraw.Draw(img)

    # Panel rim.
    for rim in ((0, 0, 939, 0), (0, 223, 939, 223), (0, 0, 0, 223), (939, 0, 939, 223)):
        fill(d, *rim, PANEL_EDGE)
    fill(d, 1, 1, 938, 1, (78, 78, 82))

    # Keyboard bed under the keys (the keys are separate pictures drawn over
    # it) with a felt strip along the back.
    fill(d, 126, 105, 926, 223, BED)
    fill(d, 126, 107, 926, 110, FELT)
    fill(d, 126, 104, 926, 104, (10, 10, 10))
    fill(d, 126, 222, 926, 222, (30, 30, 32))

    # Section stripes with headings, and dividers between the sections.
    heading_font = zoomed_font(9)
    for title, left, right, colour in SECTIONS:
        fill(d, left, STRIPE_TOP, right, STRIPE_BOTTOM, colour)
        tw = d.textlength(title, font=heading_font)
        d.text(((scaled(left) + scaled(right + 1) - tw) / 2.0, (STRIPE_TOP + 1.5) * K), title, font=heading_font,
               fill=(22, 22, 22))
    for left in [s[1] for s in SECTIONS[1:]]:
        fill(d, left - 1, STRIPE_TOP, left - 1, 99, DIVIDER)
    fill(d, 110, STRIPE_TOP, 110, 99, DIVIDER)

    # Name plate at the top left.
    d.text((7 * K, 14 * K), "Velmora", font=zoomed_font(10), fill=LEGEND)
    d.text((6 * K, 27 * K), "KAVO 60", font=zoomed_font(15), fill=(246, 244, 236))
    legend(img, 40.5, 47, "POLYPHONIC")
    legend(img, 40.5, 54, "SYNTHESIZER")

    # TUNE knob: scale dots around it, flat and sharp at the ends.
    kcx, kcy = 80 + 7, 52 + 7
    # Dots on a circle just outside the knob's 14 x 14 area.
    t = line_width()
    for i in range(11):
        a = math.radians(-135 + 27 * i)
        x = kcx + math.sin(a) * 10.5 - 0.5
        y = kcy - math.cos(a) * 10.5 - 0.5
        if PCT == 100:
            img.putpixel((int(round(x)), int(round(y))), TICK)
        else:
            # The dot's centre at the zoom, t pixels square.
            left = int(round((x + 0.5) * K - t / 2.0))
            top = int(round((y + 0.5) * K - t / 2.0))
            d.rectangle([left, top, left + t - 1, top + t - 1], fill=TICK)
    stroke(img, kcx - 13, kcy + 4, FLAT)
    stroke(img, kcx + 10, kcy + 4, SHARP)
    legend(img, kcx, 72, "TUNE")

    # Upper row: sliders, with their legend under them.
    slider_legends = {
        260: "RATE",
        281: "RATE",
        299: "DELAY",
        346: "LFO",
        364: "PWM",
        460: "SUB",
        478: "NOISE",
        502: "FREQ",
        526: "FREQ",
        543: "RES",
        581: "ENV",
        600: "LFO",
        618: "KYBD",
        668: "LEVEL",
        689: "A",
        707: "D",
        726: "S",
        743: "R",
    }
    # Where neighbouring legends would touch, they lean a pixel or two apart.
    nudge = {281: -1, 299: 1, 478: 1}
    for x, text in slider_legends.items():
        legend(img, x + 6.5 + nudge.get(x, 0), LEGEND_Y, text)

    # Push buttons and the CHORUS OFF kick button.
    button_legends = {125: ("TRANSPOSE", -4), 152: ("HOLD", 0), 184: ("ON/OFF", 0), 781: ("I", 0),
                      797: ("II", 0), 828: ("STEREO", -1), 857: ("UNISONO", 1), 765: ("OFF", 0)}
    for x, (text, dx) in button_legends.items():
        legend(img, x + 8.5 + dx, LEGEND_Y, text)
    polyline(d, 407 + 2, LEGEND_Y, PULSE)
    polyline(d, 423 + 2, LEGEND_Y, SAW)
    polyline(d, 439 + 2, LEGEND_Y, SUB)

    # Levers: a legend beside each position, top to bottom, and the lever's
    # name above it, clear of the legend row of the sliders.
    rows3 = (1, 9, 17)
    rows2 = (1, 9)
    side_legends(img, 215, 48, ["UP", "UP/DN", "DN"], rows3)
    legend(img, 221, LEVER_NAME_Y, "MODE")
    side_legends(img, 252, 48, ["1", "2", "3"], rows3)
    legend(img, 248, LEVER_NAME_Y, "RANGE")
    side_legends(img, 324, 56, ["AUTO", "MAN"], rows2)
    legend(img, 327, LEVER_NAME_Y, "MODE")
    side_legends(img, 389, 48, ["LFO", "MAN", "ENV"], rows3)
    legend(img, 391, LEVER_NAME_Y, "MOD")
    # Envelope polarity: normal above the lever, inverted below it.
    polyline(d, 565, 56 - 7, ENV_NORMAL)
    polyline(d, 565, 56 + 16 + 2, ENV_INVERTED)
    side_legends(img, 650, 56, ["ENV", "GATE"], rows2)
    legend(img, 652, LEVER_NAME_Y, "MODE")

    # POWER: a rocker with its lamp, part of the picture only.
    def power(dd, s):
        dd.ellipse([3 * s, 0, 11 * s, 8 * s], fill=(70, 20, 18))
        dd.ellipse([4 * s, 1 * s, 10 * s, 7 * s], fill=(255, 64, 40))
        dd.ellipse([5.5 * s, 2 * s, 8 * s, 4 * s], fill=(255, 190, 150))
        dd.rounded_rectangle([0, 12 * s, 14 * s, 38 * s], radius=2 * s, fill=(8, 8, 8))
        dd.rounded_rectangle([2 * s, 14 * s, 12 * s, 36 * s], radius=1.5 * s, fill=(48, 48, 52))
        dd.rounded_rectangle([2 * s, 14 * s, 12 * s, 24 * s], radius=1.5 * s, fill=(84, 84, 90))

    img.paste(supersampled(14, 38, power), (scaled(900), scaled(40)))
    side_text(img, 917, 56, "ON")
    side_text(img, 917, 70, "OFF")

    # Controller area at the left, under the name plate.
    fill(d, 4, 100, 116, 113, MUSTARD)
    tw = d.textlength("BENDER", font=heading_font)
    d.text(((scaled(4) + scaled(117) - tw) / 2.0, 101.5 * K), "BENDER", font=heading_font, fill=(22, 22, 22))
    for x, text in {22: "DCO", 41: "VCF", 60: "BEND"}.items():
        legend(img, x + 6.5, 119, text)
    legend(img, 100, 127, "OCTAVE")
    legend(img, 100, 134, "TRANSPOSE")
    side_legends(img, 92, 142, ["UP", "NORMAL", "DOWN"], rows3)
    legend(img, 75 + 20.5, 204, "LFO TRIG")
    check_layout()
    return img


def draw_all():
    """Every picture at the current zoom, by resource ID."""
    del PRINTED[:]
    pictures = {
        2200: draw_panel(),
        2201: draw_slider_slot(),
        2202: draw_slider_handle(),
        2203: draw_switch3(),
        2204: draw_switch2(),
        2205: draw_push_buttons((232, 222, 190)),
        2206: draw_push_buttons((236, 204, 64)),
        2207: draw_push_buttons((228, 124, 44)),
        2208: draw_kick(41),
        2209: draw_kick(17),
        2217: draw_black_keys(),
        2218: draw_white_keys(0, cut=False),
        2219: draw_knob(),
    }
    white_ids = [pic for _, pic in KEY_OFFSETS if pic != 2217]
    white_offsets = [off for off, pic in KEY_OFFSETS if pic != 2217]
    for bid, off in zip(white_ids, white_offsets):
        pictures[bid] = draw_white_keys(off)
    return pictures


def main():
    for pct in ZOOMS:
        set_zoom(pct)
        os.makedirs(zoom_dir(pct), exist_ok=True)
        pictures = draw_all()
        for bid, _, _, _, _ in BITMAPS:
            img = pictures[bid]
            w, h = scaled_size(bid)
            if img.size != (w, h):
                raise SystemExit("bitmap %d at %d %% is %dx%d, not %dx%d" % (bid, pct, img.size[0], img.size[1], w, h))
            if pct == 100:
                write_bmp(bitmap_path(bid), img)
            else:
                write_krle(bitmap_path(bid, pct), img)
        print("wrote %d bitmaps to %s" % (len(BITMAPS), os.path.normpath(zoom_dir(pct))))


if __name__ == "__main__":
    main()
