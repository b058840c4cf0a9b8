#!/usr/bin/env python3
"""Composes a preview of the Kavo 60 panel from the committed bitmaps.

Every control's frame is pasted at its layout position and the 61 keys are
placed as the keyboard lies (white keys, then the black keys over them, with
white as the keys' transparent colour), to check that controls, legends and
keys line up. This is a check of the artwork only, not the editor's drawing.

    python3 resources/generator/preview.py OUT.png [--frame N] [--scale S] [--zoom Z]

--frame 1 shows every control's second frame (lamps lit, buttons and keys
pressed, levers in the middle); --scale enlarges the picture for a close look;
--zoom 150 or 200 composes the pictures drawn for that zoom.
"""

import argparse
import os
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw_panel as art  # noqa: E402

FRAMES = {bid: frames for bid, _, _, _, frames in art.BITMAPS}


def read_krle(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"KRLE":
        raise SystemExit("%s is not a packed picture" % path)
    w, h = struct.unpack("<II", data[4:12])
    out = bytearray()
    i = 12
    while i < len(data):
        n = data[i]
        i += 1
        if n < 128:
            out += data[i : i + 3 * (n + 1)]
            i += 3 * (n + 1)
        else:
            out += data[i : i + 3] * (n - 126)
            i += 3
    return Image.frombytes("RGB", (w, h), bytes(out))


def frame_of(bitmap_id, index):
    if art.PCT == 100:
        img = Image.open(art.bitmap_path(bitmap_id)).convert("RGB")
    else:
        img = read_krle(art.bitmap_path(bitmap_id, art.PCT))
    w, h = img.size
    n = FRAMES[bitmap_id]
    fh = h // n
    index = min(index, n - 1)
    return img.crop((0, fh * index, w, fh * (index + 1)))


def paste_keyed(panel, picture, x, y):
    """Pastes with pure white left out (the keys' transparent colour)."""
    mask = Image.eval(picture.convert("L"), lambda v: 0)
    px, mpx = picture.load(), mask.load()
    for j in range(picture.size[1]):
        for i in range(picture.size[0]):
            if px[i, j] != art.CLEAR:
                mpx[i, j] = 255
    panel.paste(picture, (x, y), mask)


def compose(frame):
    panel = frame_of(2200, 0)
    sc = art.scaled
    for kind, x, y, bitmap in art.CONTROLS:
        if kind == "slider":
            panel.paste(frame_of(2201, 0), (sc(x), sc(y)))
            # Handle offset one pixel right; value 0.5 puts it mid-travel
            # (top row y + 2 at the maximum, y + 44 at the minimum).
            top, bottom = sc(2), sc(49) - sc(5)
            panel.paste(frame_of(2202, 0), (sc(x) + sc(1), sc(y) + ((top + bottom) // 2 if frame else bottom)))
        else:
            bid = bitmap or art.FIXED_BITMAP[kind]
            index = frame if kind != "knob" else (49 if frame else 0)
            panel.paste(frame_of(bid, index), (sc(x), sc(y)))
    for _, x, y, pic, _ in art.keys():
        paste_keyed(panel, frame_of(pic, frame), sc(x), sc(y))
    return panel


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--frame", type=int, default=0)
    p.add_argument("--scale", type=int, default=1)
    p.add_argument("--zoom", type=int, default=100, choices=art.ZOOMS)
    a = p.parse_args()
    art.set_zoom(a.zoom)
    img = compose(a.frame)
    if a.scale > 1:
        img = img.resize((img.size[0] * a.scale, img.size[1] * a.scale), Image.NEAREST)
    img.save(a.out)


if __name__ == "__main__":
    main()
