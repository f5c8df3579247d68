#!/usr/bin/env python3
"""A menu: UP and DOWN move the highlight (held, it runs on at the keys' repeat), Center
selects the row, which turns green and is printed ("selected Pictures"). On the simulated
board, with a key script such as "1.0 press DOWN" / "1.1 release DOWN" / "2.0 press Center":
    hatsim --keys menu.keys --until 3 --frames frames -- python3 examples/python/menu.py"""
from PIL import ImageFont

import lcdhat

ITEMS = ["Clock", "Pictures", "Keys", "Network", "Brightness", "Sound", "About", "Power off"]
TOP, ROW = 32, 26                 # the title bar's height, each row's
MOVES = {lcdhat.Key.UP: -1, lcdhat.Key.DOWN: 1}


def font(size):
    try:
        return ImageFont.truetype("DejaVuSans.ttf", size)
    except OSError:  # no DejaVu installed: Pillow's own small font
        return ImageFont.load_default()


FONT = font(18)


def draw_menu(draw, at, chosen):
    draw.rectangle((0, 0, 239, TOP - 1), fill="navy")
    draw.text((8, 6), "Menu", font=FONT, fill="white")
    for row, item in enumerate(ITEMS):
        top = TOP + row * ROW
        if row == at:
            highlight = "green" if row == chosen else "chocolate"
            draw.rectangle((0, top, 239, top + ROW - 1), fill=highlight)
        draw.text((12, top + 3), item, font=FONT, fill="white")


def main():
    at, chosen = 0, None
    with lcdhat.Panel() as panel:
        keys = lcdhat.Keys()
        while True:
            with panel.canvas(background="black") as draw:
                draw_menu(draw, at, chosen)  # only the rows that changed are sent
            event = keys.wait()
            if event.action in (lcdhat.Action.PRESS, lcdhat.Action.REPEAT) and event.key in MOVES:
                at = min(max(at + MOVES[event.key], 0), len(ITEMS) - 1)
                chosen = None
            elif event.action == lcdhat.Action.PRESS and event.key == lcdhat.Key.CENTER:
                chosen = at
                print("selected", ITEMS[at], flush=True)


if __name__ == "__main__":
    main()
