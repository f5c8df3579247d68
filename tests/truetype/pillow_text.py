#!/usr/bin/python3
"""Pillow's text, the reference of the TrueType tests.

    pillow_text.py CASES OUT

CASES is a JSON list of cases, each with "width", "height", "background" (a file of
width * height RGB565 values, two bytes each, low byte first) and "draws", a list of texts
with "font" (a file), "index" (the face in it), "size", "x", "y", "anchor", "text" (the
text's bytes in hex, decoded as UTF-8 with U+FFFD for what is ill-formed) and "ink"
(RGB565). For each case Pillow draws the texts in turn with ImageDraw.text on an RGB picture
of the background (RGB565 widened to 8 bits by repeating each channel's top bits) and appends
the picture's RGB bytes to OUT. Standard output gets a JSON list with the getlength and
getmetrics of each case's first text.
"""
import json
import sys

from PIL import Image, ImageDraw, ImageFont


def widen(colour):
    red, green, blue = colour >> 11, (colour >> 5) & 0x3F, colour & 0x1F
    return ((red << 3) | (red >> 2), (green << 2) | (green >> 4), (blue << 3) | (blue >> 2))


def background(case):
    with open(case["background"], "rb") as f:
        raw = f.read()
    pixels = bytearray()
    for i in range(0, len(raw), 2):
        pixels.extend(widen(raw[i] | raw[i + 1] << 8))
    return Image.frombytes("RGB", (case["width"], case["height"]), bytes(pixels))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    sizes = []
    with open(sys.argv[2], "wb") as out:
        for case in cases:
            picture = background(case)
            draw = ImageDraw.Draw(picture)
            for n, text in enumerate(case["draws"]):
                font = ImageFont.truetype(text["font"], text["size"], index=text["index"])
                string = bytes.fromhex(text["text"]).decode("utf-8", "replace")
                draw.text((text["x"], text["y"]), string, font=font, fill=widen(text["ink"]),
                          anchor=text["anchor"])
                if n == 0:
                    sizes.append({"length": font.getlength(string),
                                  "metrics": font.getmetrics()})
            out.write(picture.tobytes())
    json.dump(sizes, sys.stdout)


if __name__ == "__main__":
    main()
