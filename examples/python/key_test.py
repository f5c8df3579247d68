#!/usr/bin/env python3
"""The key-test screen: each key a black rectangle that turns green while it is held, and
each press printed ("UP Press"). On the simulated board:
    hatsim --keys app/demo.keys --until 16 -- python3 examples/python/key_test.py"""
import lcdhat

# Each key's rectangle as the demonstration draws it: left, top, right, bottom.
KEYS = {"K1": (170, 60, 210, 80), "K2": (150, 100, 170, 140), "K3": (210, 100, 230, 140),
        "K4": (170, 160, 210, 180), "L": (30, 10, 70, 30), "R": (170, 10, 210, 30),
        "UP": (40, 70, 80, 90), "LEFT": (10, 100, 30, 140), "RIGHT": (90, 100, 110, 140),
        "DOWN": (40, 150, 80, 170), "Center": (40, 100, 80, 140)}
BLACK, GREEN, WHITE = 0x0000, 0x07E0, 0xFFFF


def main():
    panel, keys = lcdhat.Panel(), lcdhat.Keys()
    panel.clear(WHITE)
    for name in KEYS:
        paint(panel, name, BLACK)
    panel.update()
    while True:
        event = keys.wait()
        if event.action in ("press", "release"):
            if event.action == "press":
                print(f"{event.key} Press", flush=True)
            paint(panel, event.key, GREEN if event.action == "press" else BLACK)
            panel.update()  # sends only the key's rectangle


def paint(panel, name, color):
    left, top, right, bottom = KEYS[name]
    panel.frame[top:bottom + 1, left:right + 1] = color


if __name__ == "__main__":
    main()
