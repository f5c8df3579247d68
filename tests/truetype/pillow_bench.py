#!/usr/bin/python3
"""Times Pillow's ImageDraw.text, the peer of the TrueType benchmark.

    pillow_bench.py FONT SIZE COUNT TEXT

Draws TEXT (UTF-8) COUNT times with ImageDraw.text in the font at SIZE, anchor "la", on a
240 x 240 RGB picture, the font loaded once before, and prints each draw's time in
nanoseconds, one a line.
"""
import sys
import time

from PIL import Image, ImageDraw, ImageFont


def main():
    font = ImageFont.truetype(sys.argv[1], int(sys.argv[2]))
    count, text = int(sys.argv[3]), sys.argv[4]
    draw = ImageDraw.Draw(Image.new("RGB", (240, 240), (40, 90, 160)))
    times = []
    for _ in range(count):
        start = time.perf_counter_ns()
        draw.text((4, 100), text, font=font, fill=(255, 255, 255), anchor="la")
        times.append(time.perf_counter_ns() - start)
    print("\n".join(str(t) for t in times))


if __name__ == "__main__":
    main()
