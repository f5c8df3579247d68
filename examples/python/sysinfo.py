#!/usr/bin/env python3
"""A system-information screen drawn with Pillow: host name, load, memory and the time,
redrawn at each second (only what changed is sent). Each screen's texts are printed too,
separated by " | ". On the simulated board:
    hatsim --until 5 --frames frames -- python3 examples/python/sysinfo.py"""
import math
import os
import socket
import time

from PIL import ImageFont

import lcdhat


def font(size):
    try:
        return ImageFont.truetype("DejaVuSans.ttf", size)
    except OSError:  # no DejaVu installed: Pillow's own small font
        return ImageFont.load_default()


SMALL, LARGE = font(18), font(40)


def memory_mib():
    """(used, total) MiB, as free(1) counts used: all that is not available."""
    info = {}
    with open("/proc/meminfo") as lines:
        for line in lines:
            name, value = line.split(":")
            info[name] = int(value.split()[0])  # kB
    return (info["MemTotal"] - info["MemAvailable"]) // 1024, info["MemTotal"] // 1024


def readings(now):
    """The screen's texts, and the share of memory used."""
    used, total = memory_mib()
    texts = [socket.gethostname(),
             "load %.2f %.2f %.2f" % os.getloadavg(),
             f"memory {used} / {total} MiB",
             time.strftime("%H:%M:%S", time.localtime(now)),
             time.strftime("%a %d %b %Y", time.localtime(now))]
    return texts, used / total


def draw_screen(draw, texts, used):
    host, load, memory, clock, date = texts
    draw.rectangle((0, 0, 239, 31), fill="navy")
    draw.text((8, 6), host, font=SMALL, fill="white")
    draw.text((8, 44), load, font=SMALL, fill="lightgreen")
    draw.text((8, 72), memory, font=SMALL, fill="gold")
    draw.rectangle((8, 100, 231, 111), outline="gold")
    draw.rectangle((8, 100, 8 + round(223 * used), 111), fill="gold")
    draw.text((120, 150), clock, font=LARGE, fill="white", anchor="mm")
    draw.text((120, 200), date, font=SMALL, fill="lightgray", anchor="mm")


def main():
    with lcdhat.Panel() as panel:
        while True:
            now = time.time()
            texts, used = readings(now)
            with panel.canvas(background="black") as draw:
                draw_screen(draw, texts, used)
            print(*texts, sep=" | ", flush=True)
            # Till just past the next second (at once where drawing took longer).
            time.sleep(max(0.0, math.floor(now) + 1.01 - time.time()))


if __name__ == "__main__":
    main()
