#!/usr/bin/python3
"""Pillow's text, the reference of the TrueType tests.

    pillow_text.py CASES OUT

CASES is a JSON list of cases, each with "font" (a file), "size", "x", "y", "text" (the
text's bytes in hex, decoded as UTF-8 with U+FFFD for what is ill-formed), "ink" (RGB565),
"width", "height" and "background" (a file of width * height RGB565 values, two bytes each,
low byte first). For each case Pillow draws the text with ImageDraw.text at (x, y) with
anchor "la" on an RGB picture of the background (RGB565 widened to 8 bits by repeating each
channel's top bits) and appends the picture's RGB bytes to OUT. Standard output gets a JSON
list with each case's getlength and getmetrics.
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
            font = ImageFont.truetype(case["font"], case["size"])
            text = bytes.fromhex(case["text"]).decode("utf-8", "replace")
            picture = background(case)
            ImageDraw.Draw(picture).text((case["x"], case["y"]), text, font=font,
                                         fill=widen(case["ink"]), anchor="la")
            out.write(picture.tobytes())
            sizes.append({"length": font.getlength(text), "metrics": font.getmetrics()})
    json.dump(sizes, sys.stdout)


if __name__ == "__main__":
    main()
