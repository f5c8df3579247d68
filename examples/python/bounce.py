#!/usr/bin/env python3
"""A ball bouncing round the panel above a marquee, drawn with Pillow at a steady frame
rate. Both move with the clock, not the frame count, so a late frame does not slow them.
Only what changed is sent; --full sends the whole frame every time (with --fps 0, as fast as
the link goes). On the simulated board:
    hatsim --until 5 --frames frames -- python3 examples/python/bounce.py --fps 30"""
import argparse
import time

from PIL import Image, ImageDraw, ImageFont

import lcdhat

RADIUS = 12
START, VELOCITY = (40.0, 60.0), (90.0, 70.0)   # the ball's centre: pixels, pixels a second
ARENA = (0, 0, 240, 216)                         # where the ball flies: left, top, right, bottom
MARQUEE_TOP, MARQUEE_SPEED = 218, 60.0           # pixels a second, right to left
MESSAGE = "lcdhat on the 1.3 inch panel: Pillow, numpy and a frame rate"
BACKGROUND, BALL, TEXT = (0, 0, 64), (255, 128, 0), (255, 255, 255)


def font(size):
    try:
        return ImageFont.truetype("DejaVuSans.ttf", size)
    except OSError:  # no DejaVu installed: Pillow's own small font
        return ImageFont.load_default()


FONT = font(16)


def bounce(start, speed, low, high, t):
    """Where a point that left start at speed lies t seconds later, between low and high."""
    span = high - low
    travelled = (start - low + speed * t) % (2 * span)
    return low + (travelled if travelled <= span else 2 * span - travelled)


def draw_frame(draw, t, message_width):
    left, top, right, bottom = ARENA
    x = bounce(START[0], VELOCITY[0], left + RADIUS, right - 1 - RADIUS, t)
    y = bounce(START[1], VELOCITY[1], top + RADIUS, bottom - 1 - RADIUS, t)
    x, y = round(x), round(y)
    draw.ellipse((x - RADIUS, y - RADIUS, x + RADIUS, y + RADIUS), fill=BALL)
    scrolled = int(MARQUEE_SPEED * t) % (240 + message_width)
    draw.text((240 - scrolled, MARQUEE_TOP), MESSAGE, font=FONT, fill=TEXT)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--fps", type=float, default=30, help="frames a second (0: no limit)")
    parser.add_argument("--full", action="store_true", help="send the whole frame each time")
    parser.add_argument("--spi-hz", type=int, default=8_000_000, help="the link's clock")
    args = parser.parse_args()
    message_width = int(FONT.getlength(MESSAGE))
    rate = lcdhat.FrameRate(args.fps) if args.fps else None
    with lcdhat.Panel(spi_hz=args.spi_hz) as panel:
        start = time.monotonic()
        while True:
            picture = Image.new("RGB", (240, 240), BACKGROUND)
            draw_frame(ImageDraw.Draw(picture), time.monotonic() - start, message_width)
            panel.show(picture, full=args.full)
            if rate:
                rate.wait()


if __name__ == "__main__":
    main()
